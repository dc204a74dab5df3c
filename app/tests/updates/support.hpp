#pragma once

// Test support for the update client: minisign keys and signatures made for the run, and a small HTTPS
// server on 127.0.0.1 with a certificate made for the run for the build's two host names.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "main/config.hpp"
#include "updates/manifest.hpp"

namespace zarnu::testing {

namespace fs = std::filesystem;

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zarnu-updates-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An Ed25519 key in minisign's formats.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    id_.resize(8);
    RAND_bytes(reinterpret_cast<unsigned char*>(id_.data()), 8);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;

  std::string raw_public() const {
    std::string pk(32, '\0');
    std::size_t n = 32;
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(pk.data()), &n);
    return pk;
  }
  // Base64 of the public key file.
  std::string pubkey_b64() const {
    return base64("untrusted comment: minisign public key TEST\n" + base64("Ed" + id_ + raw_public()) + "\n");
  }
  std::string sign_raw(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    std::string sig(64, '\0');
    std::size_t n = 64;
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  static std::string blake2b(std::string_view data) {
    std::string out(64, '\0');
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_blake2b512(), nullptr);
    return out;
  }

  struct Options {
    bool prehashed = true;
    std::string key_id{};            // empty: this key's
    std::string_view signed_data{};  // empty: the content itself
    std::string global_comment{};    // empty: the trusted comment itself
  };
  // Base64 of a signature file over `content` with this trusted comment.
  std::string signature_b64(std::string_view content, const std::string& trusted, Options o) const {
    std::string_view data = o.signed_data.empty() ? content : o.signed_data;
    std::string sig = sign_raw(o.prehashed ? blake2b(data) : std::string(data));
    std::string global = sign_raw(sig + (o.global_comment.empty() ? trusted : o.global_comment));
    std::string head = std::string(o.prehashed ? "ED" : "Ed") + (o.key_id.empty() ? id_ : o.key_id);
    return base64("untrusted comment: signature from minisign secret key\n" + base64(head + sig) +
                  "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
  }
  std::string signature_b64(std::string_view content, const std::string& trusted) const {
    return signature_b64(content, trusted, Options{});
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string id_;
};

// One answer of the server.
struct Answer {
  int status = 200;
  std::string body{};
  std::vector<std::string> headers{};  // "Name: value"
  bool announce_length = true;
  // Sent in blocks of this size with a pause after each; 0: at once.
  std::size_t block = 0;
  std::chrono::milliseconds pause{0};
  // Closes the connection after this many body bytes (a broken transfer).
  std::size_t cut = std::string::npos;
};

inline Answer redirect(int status, const std::string& to) {
  return Answer{status, "", {"Location: " + to}};
}

// An HTTPS server on 127.0.0.1 answering by host and path ("updates.zarnu.app/updates/x.json"); unknown
// paths get 404. Connections are served one after another.
class TlsServer {
 public:
  explicit TlsServer(const fs::path& dir) : dir_(dir) {
    const auto& u = main::build_config().updater;
    main_host_ = u.main_host;
    download_host_ = u.download_host;
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=zarnu-test -addext subjectAltName=DNS:" +
        main_host_ + ",DNS:" + download_host_ + " -keyout '" + (dir / "key.pem").string() + "' -out '" +
        (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, (dir / "cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, (dir / "key.pem").c_str(), SSL_FILETYPE_PEM);
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 16);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
    SSL_CTX_free(ctx_);
  }

  const std::string& main_host() const { return main_host_; }
  const std::string& download_host() const { return download_host_; }
  std::string trust_file() const { return (dir_ / "cert.pem").string(); }
  std::vector<std::string> connect_to() const {
    return {main_host_ + ":443:127.0.0.1:" + std::to_string(port_),
            download_host_ + ":443:127.0.0.1:" + std::to_string(port_)};
  }
  // zarnu-cli's options for reaching this server with `key`.
  std::vector<std::string> cli_options(const std::string& key) const {
    std::vector<std::string> o{"--update-trust", trust_file(), "--update-key", key};
    for (const auto& c : connect_to()) o.insert(o.end(), {"--update-connect-to", c});
    return o;
  }
  std::string manifest_path() const { return main_host_ + "/updates/" + updates::platform_key() + ".json"; }

  void answer(const std::string& host_path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[host_path] = std::move(a);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) handle(ssl);
      SSL_free(ssl);
      close(fd);
    }
  }
  void handle(SSL* ssl) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string host;
    if (auto at = head.find("\r\nHost: "); at != std::string::npos) {
      host = head.substr(at + 8, head.find("\r\n", at + 8) - at - 8);
    }
    Answer a{404, "not here"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(host + path);
      if (auto it = answers_.find(host + path); it != answers_.end()) a = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    for (const auto& h : a.headers) out += h + "\r\n";
    if (a.announce_length) out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    out += "\r\n";
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    std::string_view body = std::string_view(a.body).substr(0, std::min(a.cut, a.body.size()));
    std::size_t block = a.block == 0 ? std::max<std::size_t>(body.size(), 1) : a.block;
    for (std::size_t at = 0; at < body.size() && !stop_; at += block) {
      auto piece = body.substr(at, block);
      if (SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0) return;
      if (a.pause.count() > 0) std::this_thread::sleep_for(a.pause);
    }
    if (a.cut == std::string::npos) SSL_shutdown(ssl);
  }

  fs::path dir_;
  std::string main_host_, download_host_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace zarnu::testing
