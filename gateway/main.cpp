// quorvex-depthd: serves market depth to the panels' ladders.
//
//   quorvex-depthd --config FILE          run until SIGTERM or SIGINT
//   quorvex-depthd --config FILE --check  check the configuration and exit
//   quorvex-depthd --help                 the usage, on standard output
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

// A stop that takes longer than this (a source that does not end) ends the process anyway.
constexpr unsigned kStopDeadlineSeconds = 10;

Gateway* running = nullptr;

void OnStopSignal(int) {
    if (running) running->Stop();  // writes an eventfd: safe in a signal handler
    alarm(kStopDeadlineSeconds);   // SIGALRM's default action ends the process
}

// The gateway's lines come escaped (EscapeForLog); this one's own are plain text.
void LogLine(const std::string& line) {
    static std::mutex lock;
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
    std::lock_guard<std::mutex> hold(lock);
    std::fprintf(stderr, "%s quorvex-depthd: %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

const char kUsage[] =
    "usage: quorvex-depthd --config FILE [--check]\n"
    "  --config FILE  the configuration (gateway/examples/quorvex-depthd.conf is an example)\n"
    "  --check        check the configuration and its sources' files, print one line per fault, and exit\n"
    "                 (0: valid, 1: faults)\n"
    "  --help         this text\n"
    "Runs until SIGTERM or SIGINT; logs on standard error.\n";

int Usage(const char* fault) {
    std::fprintf(stderr, "quorvex-depthd: %s\n%s", fault, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else return Usage(("unknown argument \"" + EscapeForLog(argv[i]) + "\"").c_str());
    }
    if (path.empty()) return Usage("--config FILE is needed");

    // One pass: the sources' own checks run even when the file has faults of
    // its own, so that every fault shows at once.
    GatewayConfig config;
    std::vector<std::string> errors;
    std::map<std::string, std::unique_ptr<DepthSource>> sources;
    LoadGatewayConfig(path, config, errors);
    if (!errors.empty() && errors.front().rfind("cannot read ", 0) == 0) {
        std::fprintf(stderr, "%s\n", EscapeForLog(errors.front()).c_str());
        return 1;
    }
    MakeSources(config, sources, errors);
    if (!errors.empty()) {
        for (const std::string& error : errors)
            std::fprintf(stderr, "%s: %s\n", EscapeForLog(path).c_str(), EscapeForLog(error).c_str());
        return 1;
    }
    if (check) {
        std::printf("%s: configuration is valid: %zu symbol(s), %zu source(s), listening on %s:%d\n",
                    EscapeForLog(path).c_str(), config.symbols.size(), config.sources.size(), config.address.c_str(),
                    config.port);
        return 0;
    }

    LogLine(RaiseDescriptorLimit());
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
