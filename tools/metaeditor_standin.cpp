// Stands in for a terminal's MetaEditor in the setup program's tests, copied
// into a fake program folder as metaeditor.exe or metaeditor64.exe.
//   metaeditor /compile:"SOURCE" /log:"LOG" [/inc:"FOLDER"] [/portable]
// Appends its command line (UTF-8) to metaeditor_calls.txt beside itself.
// Unless metaeditor_fails.txt is there too, it "compiles": writes the
// compiled file beside the source (.mq4 -> .ex4, .mq5 -> .ex5). Either way it
// writes LOG as MetaEditor does, UTF-16 text with a byte order mark ending in
// a "Result:" line, and exits with the number of files compiled.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\'));
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

bool Append(const std::wstring& path, const std::string& bytes) {
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The value of "/name:VALUE" or "/name:"VALUE"" in the command line; empty when absent.
std::wstring Option(const std::wstring& line, const std::wstring& name) {
    const std::wstring key = L"/" + name + L":";
    const std::wstring::size_type at = line.find(key);
    if (at == std::wstring::npos) return L"";
    std::wstring::size_type start = at + key.size();
    wchar_t end = L' ';
    if (start < line.size() && line[start] == L'"') {
        end = L'"';
        ++start;
    }
    const std::wstring::size_type stop = line.find(end, start);
    return line.substr(start, stop == std::wstring::npos ? std::wstring::npos : stop - start);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain() {
    const std::wstring line = GetCommandLineW();
    const std::wstring folder = OwnFolder();
    Append(folder + L"\\metaeditor_calls.txt", Utf8(line) + "\n");

    const std::wstring source = Option(line, L"compile");
    const std::wstring log = Option(line, L"log");
    const std::wstring::size_type dot = source.find_last_of(L'.');
    const bool known = dot != std::wstring::npos && (source.substr(dot) == L".mq4" || source.substr(dot) == L".mq5");
    const bool fails = Exists(folder + L"\\metaeditor_fails.txt");

    std::wstring text = source + L" : information: compiling '" + source.substr(source.find_last_of(L'\\') + 1) +
                        L"'\r\n";
    int compiled = 0;
    if (!known || !Exists(source)) {
        text += source + L" : error 1: file not found\r\nResult: 1 errors, 0 warnings, 3 msec elapsed\r\n";
    } else if (fails) {
        text += source + L"(12,5) : error 149: unexpected token\r\nResult: 1 errors, 0 warnings, 9 msec elapsed\r\n";
    } else {
        const std::wstring output = source.substr(0, dot) + (source.substr(dot) == L".mq4" ? L".ex4" : L".ex5");
        DeleteFileW(output.c_str());
        if (Append(output, "compiled by the stand-in\n")) {
            compiled = 1;
            text += L"Result: 0 errors, 0 warnings, 11 msec elapsed\r\n";
        } else {
            text += output + L" : error 2: cannot write\r\nResult: 1 errors, 0 warnings, 4 msec elapsed\r\n";
        }
    }
    if (!log.empty()) {
        DeleteFileW(log.c_str());
        const std::string bytes(reinterpret_cast<const char*>(text.c_str()), text.size() * sizeof(wchar_t));
        Append(log, std::string("\xFF\xFE", 2) + bytes);
    }
    return compiled;
}
