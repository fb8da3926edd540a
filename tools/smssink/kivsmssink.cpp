// kivsmssink: a local stand-in for the SMS messaging service.
//
// Listens on 127.0.0.1, accepts the service's "send a message" request
// (POST /2010-04-01/Accounts/<sid>/Messages.json with a form body To, From, Body), prints one line
// per message as it arrives, optionally appends it to a record file (one tab-separated line:
// receipt time, account, To, From, Body with its line breaks escaped), and answers as the service
// does: 201 with a small JSON body, or the status given with --status (to watch the handler cope
// with a failing service). It never checks credentials: it is a sink, bound to loopback only.
//
// It also stands in for the replies the account's number receives: a reply is given to it while
// it runs (POST /sink/replies with the form fields From, Body and optionally To), and the
// service's list request (GET .../Messages.json with To, DateSent> and PageSize) answers with the
// replies given, newest first, page by page through next_page_uri.
#include "SinkReplies.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

namespace {

const char kUsage[] =
    "usage: kivsmssink [--port N] [--status CODE] [--record FILE]\n"
    "  Serves the messaging service's send request on http://127.0.0.1:N (N = 0 picks a free\n"
    "  port; the first line printed names it), prints each message, appends it to FILE when\n"
    "  given, and answers CODE (default 201). Stops on SIGINT or SIGTERM.\n"
    "  A reply to a text is given while it runs by a POST to /sink/replies, for example:\n"
    "    curl --data-urlencode 'From=+15551234567' --data-urlencode 'Body=OK K7MX' \\\n"
    "         http://127.0.0.1:N/sink/replies\n"
    "  (To defaults to the number the last text came from). The service's list request\n"
    "  (GET /2010-04-01/Accounts/<sid>/Messages.json with To, DateSent> and PageSize) answers\n"
    "  with the replies given, newest first, paged through next_page_uri.\n";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one application/x-www-form-urlencoded component ('+' is a blank, %XX a byte).
std::string FormDecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> ParseForm(const std::string &body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (!pair.empty())
      fields[FormDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return fields;
}

// Line breaks and tabs escaped so that one message stays one line.
std::string OneLine(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

httplib::Server *gServer = nullptr;
void Stop(int) {
  if (gServer) gServer->stop();
}

}  // namespace

int main(int argc, char **argv) {
  int port = 0;
  int status = 201;
  std::string recordPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--status" || arg == "--record") && i + 1 < argc) {
      const std::string value = argv[++i];
      char *end = nullptr;
      if (arg == "--record") {
        recordPath = value;
        continue;
      }
      const long number = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || number < 0 || (arg == "--port" && number > 65535) ||
          (arg == "--status" && (number < 100 || number > 599))) {
        std::cerr << "kivsmssink: bad value for " << arg << ": " << value << "\n" << kUsage;
        return 2;
      }
      (arg == "--port" ? port : status) = static_cast<int>(number);
    } else {
      std::cerr << kUsage;
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }

  std::mutex outputLock;
  std::atomic<long> received{0};
  TSinkReplies replies;
  httplib::Server server;
  server.Post(R"(/2010-04-01/Accounts/([^/]+)/Messages\.json)",
              [&](const httplib::Request &req, httplib::Response &res) {
                const auto form = ParseForm(req.body);
                auto field = [&](const char *name) {
                  const auto it = form.find(name);
                  return it == form.end() ? std::string() : it->second;
                };
                const long number = ++received;
                replies.NoteAccountNumber(field("From"));
                {
                  std::lock_guard<std::mutex> guard(outputLock);
                  std::cout << "SMS #" << number << " to " << field("To") << " from " << field("From")
                            << ": " << OneLine(field("Body")) << std::endl;
                  if (!recordPath.empty()) {
                    std::ofstream record(recordPath, std::ios::app);
                    record << TimeStamp() << '\t' << req.matches[1] << '\t' << field("To") << '\t'
                           << field("From") << '\t' << OneLine(field("Body")) << '\n';
                    if (!record) std::cerr << "kivsmssink: cannot append to " << recordPath << std::endl;
                  }
                }
                res.status = status;
                if (status == 200 || status == 201)
                  res.set_content("{\"sid\": \"SM" + std::to_string(number) + "\", \"status\": \"queued\"}",
                                  "application/json");
                else
                  res.set_content("{\"code\": " + std::to_string(status) + ", \"message\": \"kivsmssink answers " +
                                      std::to_string(status) + " as asked\"}",
                                  "application/json");
              });

  server.Post("/sink/replies", [&](const httplib::Request &req, httplib::Response &res) {
    const auto form = ParseForm(req.body);
    auto field = [&](const char *name) -> const std::string * {
      const auto it = form.find(name);
      return it == form.end() ? nullptr : &it->second;
    };
    const TSinkReplies::TAnswer added = replies.Add(field("From"), field("To"), field("Body"));
    res.status = added.Status;
    res.set_content(added.Json, "application/json");
    if (!added.Line.empty()) {
      std::lock_guard<std::mutex> guard(outputLock);
      std::cout << added.Line << ": " << OneLine(*field("Body")) << std::endl;
    }
  });
  server.Get(R"(/2010-04-01/Accounts/([^/]+)/Messages\.json)", [&](const httplib::Request &req, httplib::Response &res) {
    std::map<std::string, std::string> query(req.params.begin(), req.params.end());
    const TSinkReplies::TAnswer page = replies.List(req.matches[1], query);
    res.status = page.Status;
    res.set_content(page.Json, "application/json");
  });

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "kivsmssink: cannot listen on 127.0.0.1:" << port << std::endl;
    return 1;
  }
  gServer = &server;
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::cout << "kivsmssink listening on http://127.0.0.1:" << bound << std::endl;
  server.listen_after_bind();
  std::cout << "kivsmssink stopped after " << received.load() << " message(s)" << std::endl;
  return 0;
}
