// SPDX-License-Identifier: MIT
#include "boards/panel/panel_server.h"

#include <httplib.h>
#include <linux/input.h>
#include <poll.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "boards/panel/board_snapshot.h"
#include "boards/panel/bounded_task_queue.h"
#include "boards/panel/panel_keys.h"

namespace board_panel {
namespace {

// Serves the panel over HTTP from page files held in memory and carries the board's changes to
// open pages. start() settles the token and the bound port, builds the guard and the routes, fills
// the hub with what the board has already reported, and only then starts the listener thread.
// Requests run on the server's worker threads while follow_board() runs on its caller's thread, so
// from then on both take link_lock_ to use the link. Changes pass from the link through
// follow_board() into the hub and on to the /events streams.
constexpr const char* kPageNames[] = {"index.html", "panel.js", "panel.css", "boards.csv"};
constexpr std::pair<const char*, const char*> kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
};
// The page's files name the token as this marker; the server writes this run's in its place.
constexpr std::string_view kTokenMarker = "@TOKEN@";

// Limits that keep a client, or many, from holding the board's panel up: requests are small,
// a few threads serve them, each stream has a bounded queue and a client that stops reading
// is dropped after kIoTimeoutSeconds.
constexpr std::size_t kThreads = 12;
constexpr std::size_t kQueuedConnections = 32;
// An open stream occupies a worker thread until it ends, so this must stay below kThreads: 6
// streams on 12 threads leave 6 for pages and input.
constexpr std::size_t kMaxStreams = 6;
constexpr std::size_t kMaxQueuedEvents = 512;
constexpr std::size_t kLogHistory = 200;
constexpr std::size_t kMaxRequestBody = 1024;
constexpr time_t kIoTimeoutSeconds = 5;
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string content_type(const std::string& name) {
  for (const auto& [suffix, type] : kContentTypes)
    if (name.ends_with(suffix)) return type;
  return "application/octet-stream";
}

void refuse(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(why + "\n", "text/plain; charset=utf-8");
}

// A missing parameter and a malformed one look the same to the caller. The whole text must be a
// decimal int: "-1" gives -1, while "", "+1", "1x" and a number too large for int give nothing.
std::optional<int> number_param(const httplib::Request& request, const char* name) {
  if (!request.has_param(name)) return std::nullopt;
  const std::string text = request.get_param_value(name);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool load_page_files(const std::string& dir, PageFiles& files, std::string& error) {
  for (const char* name : kPageNames) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A failed open shows in `in`. An empty file sets the fail bit on `content` only, so it is
    // accepted as an empty page file.
    if (!in) {
      error = path + ": cannot be read";
      return false;
    }
    files[name] = content.str();
  }
  return true;
}

// The link and the board are held by reference and must outlive the server.
PanelServer::PanelServer(BoardLink& link, const kit::boards::Board& board, PageFiles files)
    : link_(link),
      board_(board),
      files_(std::move(files)),
      hub_(kMaxStreams, kMaxQueuedEvents, kLogHistory) {}

// Destroying a std::thread that is still joinable ends the process, so the listener is joined here
// even when the caller never called stop().
PanelServer::~PanelServer() { stop(); }

bool PanelServer::start(const ListenAddress& address, std::string& error) {
  const std::string token = make_token();
  if (token.empty()) {
    error = "no random source for the token";
    return false;
  }
  server_ = std::make_unique<httplib::Server>();
  // httplib takes ownership of the queue returned here and deletes it.
  server_->new_task_queue = [] { return new BoundedTaskQueue(kThreads, kQueuedConnections); };
  server_->set_payload_max_length(kMaxRequestBody);
  server_->set_read_timeout(kIoTimeoutSeconds, 0);
  server_->set_write_timeout(kIoTimeoutSeconds, 0);
  server_->set_keep_alive_timeout(kIoTimeoutSeconds);
  // The token travels in URLs and is written into index.html, so pages are not cached and no
  // referrer is sent. The policy blocks inline scripts and styles: the page's code has to stay in
  // panel.js and panel.css.
  server_->set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
       "img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  });
  ListenAddress bound = address;
  if (address.port == 0) {
    bound.port = server_->bind_to_any_port(address.host);
    if (bound.port < 0) {
      error = "cannot listen on " + address.host + ": " + std::strerror(errno);
      return false;
    }
  } else if (!server_->bind_to_port(address.host, address.port)) {
    error = "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " +
            std::strerror(errno);
    return false;
  }
  guard_ = std::make_unique<RequestGuard>(bound, token);
  add_routes();
  // What the board saw before the panel started: a page opened now still shows its latest.
  std::vector<LogEntry> earlier;
  // No lock is needed yet, as no request is served before the listener starts below.
  link_.collect_changes(earlier);
  for (const LogEntry& entry : earlier) hub_.publish_log(log_entry_json(entry));
  // Kept as the baseline follow_board() compares with, so an unchanged board is not published a
  // second time.
  last_state_ = board_snapshot_json(link_, board_);
  hub_.publish_state(last_state_);
  // listen_after_bind() blocks until the server stops, hence its own thread. The guard and the
  // routes must be complete before it runs.
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

// Empty until start() has bound the port and built the guard.
std::string PanelServer::url() const { return guard_ ? guard_->panel_url() : std::string(); }

void PanelServer::add_routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
    // A name other than ours (DNS rebinding points a foreign name at this address) is refused
    // before anything else; then the token; then a browser's request from another site.
    if (!guard_->host_allowed(request.get_header_value("Host"))) {
      refuse(response, 403, "this server answers only to its own address");
      return httplib::Server::HandlerResponse::Handled;
    }
    // This runs before the body is read, so the token has to be in the query string, for a POST
    // too. An absent one reads as empty and is refused.
    if (!guard_->token_matches(request.get_param_value("token"))) {
      refuse(response, 403, "the token is missing or wrong: open the URL the panel printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::optional<std::string> origin;
    if (request.has_header("Origin")) origin = request.get_header_value("Origin");
    if (request.method != "GET" && request.method != "HEAD" && !guard_->origin_allowed(origin)) {
      refuse(response, 403, "a request from another site may not change the board");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto serve_file = [this](const std::string& name) {
    return [this, name](const httplib::Request& request, httplib::Response& response) {
      // A copy, since the marker is replaced for one response only. files_ itself does not change
      // while serving, so worker threads read it without a lock.
      std::string content = files_.at(name);
      if (name == "index.html") {
        const std::string token = request.get_param_value("token");
        // The request's token has already matched this run's. It is made of hex digits and cannot
        // contain the marker, so the loop ends.
        for (std::size_t at; (at = content.find(kTokenMarker)) != std::string::npos;)
          content.replace(at, kTokenMarker.size(), token);
      }
      response.set_content(content, content_type(name).c_str());
    };
  };
  server_->Get("/", serve_file("index.html"));
  for (const char* name : kPageNames)
    if (std::string_view(name) != "index.html")
      server_->Get(std::string("/") + name, serve_file(name));

  server_->Get("/state", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard held(link_lock_);
    response.set_content(board_snapshot_json(link_, board_), "application/json");
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    auto stream = hub_.open();
    if (!stream) {
      refuse(response, 503, "too many event streams are open");
      return;
    }
    response.set_header("X-Accel-Buffering", "no");
    // httplib calls the provider again and again until it returns false, then calls the last
    // lambda, which gives the stream's place back to the hub. Both lambdas share ownership of the
    // stream.
    response.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::vector<std::string> events;
          if (!stream->next(kKeepAlive, events)) return false;
          // No event came within kKeepAlive. A line starting with a colon is a comment that an
          // EventSource ignores, but writing it reveals a client that has gone.
          if (events.empty()) events.emplace_back(": still here\n\n");
          for (const std::string& event : events)
            if (!sink.write(event.data(), event.size())) return false;
          return true;
        },
        [this, stream](bool) { hub_.close(stream); });
  });

  server_->Post("/input", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string role = request.get_param_value("role");
    const auto value = number_param(request, "value");
    std::uint16_t type = 0, code = 0;
    if (role == "keys") {
      const auto key = number_param(request, "code");
      // A code outside kPanelKeys is refused here, so a request cannot report an arbitrary key on
      // the device.
      const bool known =
          key && std::any_of(std::begin(kPanelKeys), std::end(kPanelKeys),
                             [&](const PanelKey& k) { return static_cast<int>(k.code) == *key; });
      if (!known || !value || (*value != 0 && *value != 1))
        return refuse(response, 400, "a key is one of the panel's codes, value 1 or 0");
      type = EV_KEY;
      code = static_cast<std::uint16_t>(*key);
    } else if (role == "encoder") {
      if (!value || (*value != 1 && *value != -1))
        return refuse(response, 400, "the encoder takes steps of 1 or -1");
      type = EV_REL;
      code = REL_X;
    } else {
      return refuse(response, 400, "role is keys or encoder");
    }
    // Should several inputs share the role, the last one in the board's table is used.
    const kit::boards::InputDevice* device = nullptr;
    for (const auto& input : board_.inputs)
      if (input.role == role) device = &input;
    if (device == nullptr) return refuse(response, 404, "this board has no " + role + " device");
    std::string error;
    // Held until the handler returns, so feeding an event cannot overlap with the follower's
    // collecting or a /state snapshot.
    std::lock_guard held(link_lock_);
    if (!link_.feed(device->path, type, code, *value, error))
      return refuse(response, 502, std::string(device->path) + ": " + error);
    response.status = 204;
  });
}

bool PanelServer::follow_board(int stop_fd) {
  for (;;) {
    pollfd fds[] = {{link_.change_fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // A signal leaves both revents at 0, so the round goes on and merely collects whatever is
    // there.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    // Checked before the board's changes: a stop request wins even when both descriptors are
    // ready.
    if (fds[1].revents != 0) return false;
    std::vector<LogEntry> log;
    // One lock spans the collecting and the snapshot, so no input request can use the link between
    // them.
    std::unique_lock held(link_lock_);
    const bool running = link_.collect_changes(log);
    for (const LogEntry& entry : log) hub_.publish_log(log_entry_json(entry));
    std::string state = board_snapshot_json(link_, board_);
    held.unlock();
    // Log entries alone do not resend the state. last_state_ needs no lock, being used only here
    // and in start() before serving begins.
    if (state != last_state_) {
      last_state_ = std::move(state);
      hub_.publish_state(last_state_);
    }
    // Tested last, so the board's final log entries and state reach the hub before the function
    // returns.
    if (!running) return true;
  }
}

void PanelServer::stop() {
  // The hub goes first: its streams then return false from next(), which lets their worker threads
  // finish instead of holding up the server's end.
  hub_.shut_down();
  if (server_) server_->stop();
  if (listener_.joinable()) listener_.join();
}

}  // namespace board_panel
