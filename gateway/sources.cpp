/*
 * Picks a maker by each section's type and keeps what it returns under the section's name, going
 * on after a fault so that one call gathers them all.
 */
#include "gateway/sources.h"

#include "gateway/exchange_source.h"
#include "gateway/replay_source.h"
#ifdef QUORVEX_DEPTHD_FIX
#include "gateway/fix_source.h"
#endif

bool MakeSources(const GatewayConfig& config, std::map<std::string, std::unique_ptr<DepthSource>>& sources,
                 std::vector<std::string>& errors) {
    for (const auto& [name, source] : config.sources) {
        std::unique_ptr<DepthSource> made;
        if (source.type == "replay") {
            made = MakeReplaySource(source, errors);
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
    // Lines already in `errors` at the call count too, and sources made before or after a fault
    // stay in `sources`.
    return errors.empty();
}
