#pragma once
#include <string>

// The record log: every handled record, one line each, appended to a text
// file that is opened and closed for every record, so it may be read,
// moved or deleted while the panel runs. Failures are silent.
void AppendRecordLog(const std::string& path, const std::string& record);
