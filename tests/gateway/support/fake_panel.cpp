/*
 * Connects to a loopback port over TCP, sends a symbol, and turns the byte stream that comes back
 * into two books keyed by side and id. Pump does the receiving: it reads one chunk, cuts it at
 * zero bytes, records each message and applies it to the books. Levels and LevelList then give
 * received and expected books in the same sorted text form, so a test can compare them directly.
 */
#include "tests/gateway/support/fake_panel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

FakePanel::FakePanel(int port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

FakePanel::~FakePanel() {
    if (fd_ >= 0) close(fd_);
}

void FakePanel::Subscribe(const std::string& symbol, bool outOfBand) {
    // At most six characters go out plus the zero. With MSG_OOB TCP marks only the last byte, the
    // zero, as urgent; the symbol itself travels as ordinary data.
    std::string bytes = symbol.substr(0, 6);
    bytes += '\0';
    send(fd_, bytes.data(), bytes.size(), outOfBand ? MSG_OOB : 0);
}

bool FakePanel::Pump(std::chrono::milliseconds wait) {
    if (closed) return false;
    pollfd ready{fd_, POLLIN, 0};
    // A timeout returns true, since silence does not mean the connection has closed.
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        return !closed;
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\0') {
            // A message split across reads stays in pending_ until its zero byte arrives in a
            // later call.
            pending_ += buffer[i];
            continue;
        }
        messages.push_back(pending_);
        std::vector<std::string> fields;
        std::stringstream text(pending_);
        std::string field;
        while (std::getline(text, field, ';')) fields.push_back(field);
        pending_.clear();
        if (fields.size() < 5) continue;
        int32_t id = std::stoi(fields[1]);
        int side = std::stoi(fields[2]) == 0 ? 0 : 1;
        // "0;3;1;0;0" erases id 3 from side 1, while "5;2;1;1.50;0.125" stores "1.50 0.125" under
        // id 2.
        if (std::stod(fields[3]) == 0 || std::stod(fields[4]) <= 0) books[side].erase(id);
        else books[side][id] = fields[3] + " " + fields[4];
    }
    return true;
}

std::vector<std::string> FakePanel::Levels() const {
    std::vector<std::string> levels;
    for (const auto& [side, book] : books) {
        for (const auto& [id, entry] : book) levels.push_back(std::to_string(side) + " " + entry);
    }
    std::sort(levels.begin(), levels.end());
    return levels;
}

std::vector<std::string> LevelList(const std::vector<std::pair<int, std::pair<std::string, std::string>>>& entries) {
    std::vector<std::string> levels;
    for (const auto& [side, entry] : entries) levels.push_back(std::to_string(side) + " " + entry.first + " " + entry.second);
    std::sort(levels.begin(), levels.end());
    return levels;
}
