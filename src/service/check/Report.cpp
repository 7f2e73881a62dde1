#include "service/check/Report.h"

#include <algorithm>

#include "service/JsonText.h"

namespace synchub::service::check {

const char* statusName(Status status) {
    switch (status) {
        case Status::Ok:
            return "OK";
        case Status::Warn:
            return "WARN";
        case Status::Fail:
            return "FAIL";
    }
    return "?";
}

void Report::add(Status status, std::string subject, std::string message) {
    m_findings.push_back({status, std::move(subject), std::move(message)});
}

bool Report::failed() const {
    return std::any_of(m_findings.begin(), m_findings.end(),
                       [](const Finding& f) { return f.status == Status::Fail; });
}

std::string Report::text() const {
    std::string out;
    for (const auto& f : m_findings) {
        std::string status = statusName(f.status);
        status.resize(5, ' ');
        out += status + f.subject + ": " + f.message + "\n";
    }
    return out;
}

std::string Report::json() const {
    std::string out = std::string("{\"ok\": ") + (failed() ? "false" : "true") + ", \"findings\": [";
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        const auto& f = m_findings[i];
        out += (i ? ",\n  " : "\n  ");
        out += "{\"status\": " + jsonString(statusName(f.status)) +
               ", \"subject\": " + jsonString(f.subject) + ", \"message\": " + jsonString(f.message) + "}";
    }
    return out + (m_findings.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace synchub::service::check
