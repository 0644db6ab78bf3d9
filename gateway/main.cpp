// quorvex-depthd: serves market depth to the panels' ladders.
//
//   quorvex-depthd --config FILE          run until SIGTERM or SIGINT
//   quorvex-depthd --config FILE --check  check the configuration and exit
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>

#include "gateway/gateway.h"
#include "gateway/sources.h"

namespace {

Gateway* running = nullptr;

void OnStopSignal(int) {
    if (running) running->Stop();  // writes an eventfd: safe in a signal handler
}

void LogLine(const std::string& line) {
    static std::mutex lock;
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
    std::lock_guard<std::mutex> hold(lock);
    std::fprintf(stderr, "%s quorvex-depthd: %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

int Usage() {
    std::fprintf(stderr, "usage: quorvex-depthd --config FILE [--check]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else return Usage();
    }
    if (path.empty()) return Usage();

    GatewayConfig config;
    std::vector<std::string> errors;
    std::map<std::string, std::unique_ptr<DepthSource>> sources;
    if (LoadGatewayConfig(path, config, errors)) MakeSources(config, sources, errors);
    if (!errors.empty()) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    if (check) {
        std::printf("%s: configuration is valid: %zu symbol(s), %zu source(s), listening on %s:%d\n", path.c_str(),
                    config.symbols.size(), config.sources.size(), config.address.c_str(), config.port);
        return 0;
    }

    Gateway gateway(config, std::move(sources), LogLine);
    std::string error;
    if (!gateway.Open(error)) {
        LogLine(error);
        return 1;
    }
    running = &gateway;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    gateway.Run();
    running = nullptr;
    LogLine("stopped");
    return 0;
}
