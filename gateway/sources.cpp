#include "gateway/sources.h"

#include <fstream>
#include <sstream>

#include "gateway/exchange_source.h"
#include "gateway/replay_source.h"
#ifdef QUORVEX_DEPTHD_FIX
#include "gateway/fix_source.h"
#endif

namespace {

std::unique_ptr<DepthSource> MakeReplay(const SourceConfig& source, std::vector<std::string>& errors) {
    std::string path = source.Get("file");
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file) {
        errors.push_back("[source " + source.name + "]: cannot read the recording \"" + path + "\"");
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<std::string> lineErrors;
    std::vector<ReplayLine> lines = ParseReplay(text.str(), lineErrors);
    for (const std::string& error : lineErrors) errors.push_back(path + ": " + error);
    double speed = 1;
    std::istringstream(source.Get("speed", "1")) >> speed;
    if (!(speed >= 0)) errors.push_back("[source " + source.name + "]: speed must be 0 or more");
    bool loop = source.Get("loop", "false") == "true";
    if (!lineErrors.empty()) return nullptr;
    return std::make_unique<ReplaySource>(std::move(lines), speed, loop);
}

}  // namespace

bool MakeSources(const GatewayConfig& config, std::map<std::string, std::unique_ptr<DepthSource>>& sources,
                 std::vector<std::string>& errors) {
    for (const auto& [name, source] : config.sources) {
        std::unique_ptr<DepthSource> made;
        if (source.type == "replay") {
            made = MakeReplay(source, errors);
        } else if (source.type == "exchange") {
            made = MakeExchangeSource(source, errors);
        } else if (source.type == "fix") {
#ifdef QUORVEX_DEPTHD_FIX
            made = MakeFixSource(source, config, errors);
#else
            errors.push_back("[source " + name + "]: this build has no FIX support (QuickFIX was not found)");
#endif
        }
        if (made) sources[name] = std::move(made);
    }
    return errors.empty();
}
