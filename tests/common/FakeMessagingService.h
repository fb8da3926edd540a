// A fake messaging service for the notification tests: a real HTTP server on loopback in the test
// process that keeps what it received and answers as told.
#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dmtest {

// One request as the service received it.
struct TReceived {
  std::string Method, Path, Version, Body;
  httplib::Headers Headers;
  httplib::Params Query;  // the query's parameters, decoded
  std::string QueryParam(const std::string &name) const {
    auto it = Query.find(name);
    return it == Query.end() ? std::string() : it->second;
  }
  std::string Header(const std::string &name) const {
    auto it = Headers.find(name);
    return it == Headers.end() ? std::string() : it->second;
  }
  // A form parameter of the body, decoded.
  std::string Param(const std::string &name) const {
    httplib::Params params;
    httplib::detail::parse_query_text(Body, params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

// The messaging service: answers every POST and GET with Status and Body (or what Answer says),
// after StallMs milliseconds, and keeps what it received.
class TFakeMessagingService {
public:
  TFakeMessagingService() {
    const auto serve = [this](const httplib::Request &req, httplib::Response &res) {
      int stall = 0;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FReceived.push_back({req.method, req.path, req.version, req.body, {req.headers.begin(), req.headers.end()},
                             req.params});
        stall = StallMs;
      }
      if (stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
      std::unique_lock<std::mutex> lock(FMutex);
      // A held service answers nothing for up to a minute, until released.
      FReleased.wait_for(lock, std::chrono::seconds(60), [this] { return !FHolding; });
      if (Answer) {
        Answer(req, res);
        return;
      }
      res.status = Status;
      res.set_content(Body, "application/json");
    };
    FServer.Post(".*", serve);
    FServer.Get(".*", serve);
    FPort = FServer.bind_to_any_port("127.0.0.1");
    // Bound before the thread starts: a connection made meanwhile waits in the backlog.
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TFakeMessagingService() {
    ReleaseAnswers();
    FServer.stop();
    FThread.join();
  }
  QString BaseUrl() const { return QString("http://127.0.0.1:%1").arg(FPort); }
  std::vector<TReceived> Received() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
  }
  // The "To" numbers received, in order.
  std::vector<std::string> Recipients() {
    std::vector<std::string> to;
    for (const TReceived &r : Received())
      to.push_back(r.Param("To"));
    return to;
  }
  void Reply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(FMutex);
    Status = status;
    Body = std::move(body);
  }
  void SetAnswer(std::function<void(const httplib::Request &, httplib::Response &)> answer) {
    std::lock_guard<std::mutex> lock(FMutex);
    Answer = std::move(answer);
  }
  // From now on every request is received and then left unanswered (for up to 60 s) until
  // ReleaseAnswers: a stalled service.
  void HoldAnswers() {
    std::lock_guard<std::mutex> lock(FMutex);
    FHolding = true;
  }
  void ReleaseAnswers() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FHolding = false;
    }
    FReleased.notify_all();
  }
  // Waits (at most 60 s) until `count` requests were received; whether they were.
  bool WaitForReceived(size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Received().size() < count) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  void Stall(int ms) {
    std::lock_guard<std::mutex> lock(FMutex);
    StallMs = ms;
  }

private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FReleased;
  bool FHolding = false;
  std::vector<TReceived> FReceived;
  int Status = 201;
  std::string Body = R"({"sid":"SM1","status":"queued"})";
  int StallMs = 0;
  std::function<void(const httplib::Request &, httplib::Response &)> Answer;
};

}  // namespace dmtest
