// An HTTP server for the updater's tests on 127.0.0.1 (also asked as a
// proxy), serving canned replies from a thread of its own, and a release
// key pair made for the test that signs lists as the release tooling does.
// Header-only; the end-to-end tests use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "net/updater.h"

struct CannedReply {
    std::string path;    // request path before any '?'
    int status;
    std::string body;
    // Sends the headers and then nothing more, until the client leaves.
    bool stall = false;
    // Runs before the reply goes out.
    std::function<void()> before = nullptr;
    // The Content-Length sent: the body's size when -1, none at all when -2
    // (the body then ends where the connection does). A length above the
    // body's size makes a reply cut short.
    long announce = -1;
    // Takes the request and closes the connection without a reply.
    bool hang_up = false;
};

// A reply of `body` whose Content-Length says `announce` (see above).
inline CannedReply announced_reply(const std::string &path, const std::string &body, long announce)
{
    CannedReply reply = {path, 200, body};
    reply.announce = announce;
    return reply;
}

// A reply whose headers come and then nothing more.
inline CannedReply stalled_reply(const std::string &path)
{
    CannedReply reply = {path, 200, ""};
    reply.stall = true;
    return reply;
}

// A request taken and its connection closed without a reply.
inline CannedReply hung_up_reply(const std::string &path)
{
    CannedReply reply = {path, 200, ""};
    reply.hang_up = true;
    return reply;
}

// Serves canned replies, one request a connection, until stopped or for at
// most `seconds`.
class TestServer {
public:
    explicit TestServer(std::vector<CannedReply> replies, int seconds = 20)
        : replies_(std::move(replies)), ticks_(seconds * 10)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(listener_, (sockaddr *)&addr, sizeof addr);
        listen(listener_, 8);
        socklen_t len = sizeof addr;
        getsockname(listener_, (sockaddr *)&addr, &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests;

private:
    void serve()
    {
        for (int tick = 0; tick < ticks_ && !stop_; tick++) {
            pollfd p = {listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            int c = accept(listener_, nullptr, nullptr);
            if (c < 0)
                continue;
            answer(c);
            close(c);
        }
    }
    void answer(int c)
    {
        std::string request;
        char buf[1024];
        for (int reads = 0; reads < 64 && request.find("\r\n\r\n") == std::string::npos; reads++) {
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                break;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, (size_t)n);
        }
        size_t start = request.find(' ');
        size_t end = request.find_first_of("? ", start + 1);
        std::string path = start == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        // Asked as a proxy: "http://host/path".
        if (path.rfind("http://", 0) == 0) {
            size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        requests.push_back(path);
        int status = 404;
        std::string body = "missing";
        const CannedReply *found = nullptr;
        for (const CannedReply &r : replies_)
            if (r.path == path) {
                status = r.status;
                body = r.body;
                found = &r;
            }
        if (found && found->before)
            found->before();
        if (found && found->hang_up)
            return;
        if (found && found->stall) {
            std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            // Until the client gives up and closes (or the server stops).
            while (!stop_) {
                pollfd p = {c, POLLIN, 0};
                if (poll(&p, 1, 100) > 0 && recv(c, buf, sizeof buf, 0) <= 0)
                    break;
            }
            return;
        }
        long announce = found ? found->announce : -1;
        std::string length = announce == -2 ? ""
                             : "\r\nContent-Length: " +
                                   std::to_string(announce >= 0 ? (size_t)announce : body.size());
        std::string reply = "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                            length + "\r\nConnection: close\r\n\r\n" + body;
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::vector<CannedReply> replies_;
    int ticks_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A release key made for the test: the updater is pointed at its public
// half, and lists are signed with it as the release tooling does.
class TestKey {
public:
    TestKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key_);
        EVP_PKEY_CTX_free(context);
        size_t n = sizeof public_;
        EVP_PKEY_get_raw_public_key(key_, public_, &n);
    }
    ~TestKey() { EVP_PKEY_free(key_); }
    void install() const { memcpy(update_public_key, public_, sizeof public_); }
    // The public half as 64 hexadecimal digits.
    std::string public_hex() const
    {
        std::string hex;
        char digits[3];
        for (unsigned char b : public_) {
            snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        return hex;
    }
    // The list as served: the signature line, then the body it signs.
    std::string sign(const std::string &body) const
    {
        unsigned char signature[UPDATE_SIGNATURE_BYTES];
        size_t n = sizeof signature;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, signature, &n, (const unsigned char *)body.data(), body.size());
        EVP_MD_CTX_free(context);
        std::string line = "#signature ";
        char hex[3];
        for (size_t i = 0; i < n; i++) {
            snprintf(hex, sizeof hex, "%02x", signature[i]);
            line += hex;
        }
        return line + "\n" + body;
    }

private:
    EVP_PKEY *key_ = nullptr;
    unsigned char public_[UPDATE_KEY_BYTES] = {};
};

