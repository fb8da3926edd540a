// The replies kivsmssink was given, and the messaging service's list of them.
//
// A reply given (From, Body, To) gets a sid "SM" + 32 hexadecimal digits and the time it was
// given as its date_sent. The list answers as the service's list operation does: the inbound
// messages sent To the number asked (all when none is asked) on or after "DateSent>"
// ("2026-12-14T06:00:00Z" or "2026-12-14"), newest first, PageSize (1 to 1000, default 50) per
// page; next_page_uri names the next page by the sid it continues after (PageToken), so a reply
// given while a list is read shifts nothing.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

class TSinkReplies {
public:
  struct TAnswer {
    int Status;
    std::string Json;
    std::string Line;  // what the sink prints, empty for a refusal
  };

  // The number the last text was sent from: the account's, where a reply without To goes.
  void NoteAccountNumber(const std::string &Number);
  // A reply (nullptr: the field was not given). Refused with 400 when From or Body is missing, a
  // field is too long or not UTF-8, no To is known, or the sink holds MaxReplies already.
  TAnswer Add(const std::string *From, const std::string *To, const std::string *Body);
  // One page of the list of the account AccountSid, for the request's query parameters.
  TAnswer List(const std::string &AccountSid, const std::map<std::string, std::string> &Query) const;

  static constexpr size_t MaxBodyChars = 1600;  // the service's own bound of a message
  static constexpr size_t MaxNumberChars = 64;
  static constexpr size_t MaxReplies = 10000;

private:
  struct TReply {
    std::string Sid, From, To, Body;
    std::time_t Sent;
  };
  mutable std::mutex FMutex;
  std::vector<TReply> FReplies;  // in the order given
  std::string FAccountNumber;
  std::mt19937_64 FRandom{std::random_device{}()};
};
