/*
 * Writes the record by its length, adds the line feed and closes the file before returning to the
 * caller.
 */
#include "panel/settings/record_log.h"

#include <cstdio>

void AppendRecordLog(const std::string& path, const std::string& record) {
    std::FILE* file = std::fopen(path.c_str(), "a");  // text mode: CR LF on Windows
    if (!file) return;
    std::fwrite(record.data(), 1, record.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
    std::fclose(file);
}
