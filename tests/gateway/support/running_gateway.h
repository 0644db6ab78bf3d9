/*
 * Brings a gateway up for the length of a test. The constructor hands it the depth sources, opens
 * it on the calling thread and leaves Run to loop_; the destructor undoes this in reverse.
 * Meanwhile the test reaches the sources through borrowed pointers and reads the log under a lock.
 */
#pragma once
// A gateway on a free loopback port, run on a thread of its own, with its log
// kept for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/gateway.h"
#include "gateway/sources.h"

class RunningGateway {
public:
    using Sources = std::map<std::string, std::unique_ptr<DepthSource>>;

    RunningGateway(GatewayConfig config, Sources sources) {
        config.port = 0;
        // Taken before the move below, which hands the sources over to the gateway.
        for (auto& [name, source] : sources) sources_[name] = source.get();
        gateway_ = std::make_unique<Gateway>(config, std::move(sources), [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock_);
            log_ += line + "\n";
        });
        std::string error;
        EXPECT_TRUE(gateway_->Open(error)) << error;
        loop_ = std::thread([this] { gateway_->Run(); });
    }
    // With the sources that the configuration's [source] sections make.
    explicit RunningGateway(const GatewayConfig& config) : RunningGateway(config, Made(config)) {}
    ~RunningGateway() {
        // Run must have returned before the gateway is destroyed. The reset is explicit because
        // members die in reverse order: log_ and logLock_ would go before gateway_, whose callback
        // uses both.
        gateway_->Stop();
        loop_.join();
        gateway_.reset();  // stops the sources
    }
    RunningGateway(const RunningGateway&) = delete;
    RunningGateway& operator=(const RunningGateway&) = delete;

    int Port() const { return gateway_->Port(); }
    Gateway& Get() { return *gateway_; }
    template <typename Source>
    Source& SourceNamed(const std::string& name) {
        // The cast is unchecked, so Source must be the type stored under this name; an unknown
        // name throws.
        return static_cast<Source&>(*sources_.at(name));
    }
    std::string Log() {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_;
    }
    template <typename Done>
    bool WaitFor(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        // Tested before the clock, so a condition that already holds passes even with a zero
        // timeout.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    static Sources Made(const GatewayConfig& config) {
        Sources sources;
        std::vector<std::string> errors;
        EXPECT_TRUE(MakeSources(config, sources, errors)) << (errors.empty() ? "" : errors[0]);
        return sources;
    }

    std::map<std::string, DepthSource*> sources_;  // owned by the gateway
    std::unique_ptr<Gateway> gateway_;
    std::thread loop_;
    std::mutex logLock_;
    std::string log_;
};
