#pragma once
// Builds the configured sources.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/depth_events.h"

// One source per [source NAME] section. On a fault returns false with one
// line per fault in `errors` (never a credential's value).
bool MakeSources(const GatewayConfig& config, std::map<std::string, std::unique_ptr<DepthSource>>& sources,
                 std::vector<std::string>& errors);
