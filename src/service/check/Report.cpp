/*
 * Collects findings in call order and renders them two ways: text() as aligned lines for a person,
 * and json() as one object whose "ok" is false as soon as any finding is FAIL. jsonString escapes
 * every string field, so subjects and messages that contain quotes or control characters still
 * give valid JSON.
 */
#include "service/check/Report.h"

#include <algorithm>
#include <cstdio>

namespace synchub::service::check {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

const char* statusName(Status status) {
    switch (status) {
        case Status::Ok:
            return "OK";
        case Status::Warn:
            return "WARN";
        case Status::Fail:
            return "FAIL";
    }
    // Reached only with a value outside the three enumerators.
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
        // Pads the status name to five characters so the subjects line up: "OK" becomes "OK   ",
        // and "WARN" and "FAIL" get one space each.
        status.resize(5, ' ');
        out += status + f.subject + ": " + f.message + "\n";
    }
    return out;
}

std::string Report::json() const {
    std::string out = std::string("{\"ok\": ") + (failed() ? "false" : "true") + ", \"findings\": [";
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        const auto& f = m_findings[i];
        // The first finding gets no comma; each finding starts its own line, indented two spaces.
        out += (i ? ",\n  " : "\n  ");
        out += "{\"status\": " + jsonString(statusName(f.status)) +
               ", \"subject\": " + jsonString(f.subject) + ", \"message\": " + jsonString(f.message) + "}";
    }
    // With no findings the array closes on the same line, giving {"ok": true, "findings": []}.
    return out + (m_findings.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace synchub::service::check
