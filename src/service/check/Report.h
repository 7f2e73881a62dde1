#pragma once

#include <string>
#include <vector>

namespace synchub::service::check {

enum class Status { Ok, Warn, Fail };

// One line of the report: what was checked and what was found.
struct Finding {
    Status status;
    std::string subject;  // "settings", "connection app", "schema ERP" ...
    std::string message;
};

// What --check found, in the order it was found.
class Report {
  public:
    void ok(std::string subject, std::string message) {
        add(Status::Ok, std::move(subject), std::move(message));
    }
    void warn(std::string subject, std::string message) {
        add(Status::Warn, std::move(subject), std::move(message));
    }
    void fail(std::string subject, std::string message) {
        add(Status::Fail, std::move(subject), std::move(message));
    }
    void add(Status status, std::string subject, std::string message);

    bool failed() const;
    const std::vector<Finding>& findings() const { return m_findings; }
    // One line per finding: "OK   subject: message".
    std::string text() const;
    // {"ok": true|false, "findings": [{"status": "WARN", "subject": ..., "message": ...}, ...]}
    std::string json() const;

  private:
    std::vector<Finding> m_findings;
};

const char* statusName(Status status);
// `s` as a JSON string literal, quotes included.
std::string jsonString(const std::string& s);

}  // namespace synchub::service::check
