// The sink's replies and their list in the messaging service's form.
#include "SinkReplies.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The number of characters of UTF-8 text, or -1 when it is not UTF-8 (the list is JSON: its text
// must be).
long Utf8Chars(const std::string &s) {
  // Counts one character per lead byte and skips its continuation bytes. A stray continuation
  // byte, a lead byte of an unknown form, or a sequence running past the end gives -1, so the
  // count is only used when the whole string passed.
  long chars = 0;
  for (size_t i = 0; i < s.size(); ++chars) {
    const unsigned char c = s[i];
    // The lead byte's top bits give the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. For "é" (C3 A9), 0xC3 >> 5 is 6, so length 2; 0xA9 & 0xC0 is 0x80, so it counts
    // as one character.
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size())
      return -1;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return -1;
    i += length;
  }
  return chars;
}

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Keeps letters, digits and - _ . ~ and percent-encodes every other byte in uppercase hex: "+1
// 555" becomes %2B1%20555.
std::string UrlEncode(const std::string &s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const unsigned char u = c;
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// "Thu, 30 Jul 2015 20:12:31 +0000", as the service writes its dates.
std::string Rfc2822(std::time_t t) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // gmtime_r breaks the time down in UTC, which is why the offset is written as a fixed +0000.
  // tm_wday counts from Sunday and tm_mon from January, matching the two name tables.
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// "2026-12-14T06:00:00Z" or "2026-12-14" (its midnight, UTC); false for anything else.
bool ParseSince(const std::string &text, std::time_t &since) {
  std::tm tm{};
  int used = 0;
  // %n stores how many characters were read and does not count toward the six conversions.
  // Requiring it to equal the text length refuses trailing text such as "2026-12-14T06:00:00Zx".
  const bool dateTime = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &used) == 6 &&
                        used == static_cast<int>(text.size());
  if (!dateTime) {
    // The failed first attempt may have filled some fields already, so tm and used start over
    // before the date-only form is tried.
    tm = {};
    used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &used) != 3 ||
        used != static_cast<int>(text.size()))
      return false;
  }
  // Seconds up to 60 let a leap second through. The day is checked only against 1 to 31, not
  // against the month.
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0)
    return false;
  // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so
  // "2026-12-14" means that day's midnight UTC.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  since = timegm(&tm);
  return true;
}

// A positive whole number up to max, or fallback when not given; -1 when given otherwise.
long QueryNumber(const std::map<std::string, std::string> &query, const char *name, long fallback, long min, long max) {
  const auto it = query.find(name);
  if (it == query.end())
    return fallback;
  char *end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  // strtol stops at the first character that is not a digit, so "12abc" leaves end at 'a' and
  // gives -1, as does an empty value or one outside min..max.
  return it->second.empty() || *end != '\0' || value < min || value > max ? -1 : value;
}

TSinkReplies::TAnswer Refused(const std::string &why) {
  // Line stays empty, so the sink prints nothing for a refusal.
  return {400, "{\"code\": 21211, \"message\": " + JsonString(why) + ", \"status\": 400}", ""};
}

}  // namespace

void TSinkReplies::NoteAccountNumber(const std::string &Number) {
  // The HTTP handlers may call this and Add or List from different threads, so every access to
  // FAccountNumber and FReplies takes FMutex.
  std::lock_guard<std::mutex> lock(FMutex);
  FAccountNumber = Number;
}

TSinkReplies::TAnswer TSinkReplies::Add(const std::string *From, const std::string *To, const std::string *Body) {
  if (!From || !Body)
    return Refused("give From and Body (and To, when no text was sent yet)");
  // The size check on a number counts bytes, not characters. A missing To is skipped here and
  // filled from FAccountNumber under the lock below.
  for (const std::string *number : {From, To})
    if (number && (number->size() > MaxNumberChars || Utf8Chars(*number) < 0))
      return Refused("a number is longer than 64 characters or not UTF-8");
  const long chars = Utf8Chars(*Body);
  if (chars < 0 || static_cast<size_t>(chars) > MaxBodyChars)
    return Refused("the body is longer than 1600 characters or not UTF-8");

  std::lock_guard<std::mutex> lock(FMutex);
  const std::string to = To ? *To : FAccountNumber;
  if (to.empty())
    return Refused("no text was sent yet: give To, the account's number");
  if (FReplies.size() >= MaxReplies)
    return Refused("the sink holds 10000 replies already");
  // "SM", two 16-digit hexadecimal draws and the terminating null take exactly 35 bytes.
  char sid[35];
  std::snprintf(sid, sizeof sid, "SM%016llx%016llx", static_cast<unsigned long long>(FRandom()),
                static_cast<unsigned long long>(FRandom()));
  const TReply reply{sid, *From, to, *Body, std::time(nullptr)};
  FReplies.push_back(reply);
  return {201,
          "{\"sid\": " + JsonString(reply.Sid) + ", \"to\": " + JsonString(reply.To) +
              ", \"date_sent\": " + JsonString(Rfc2822(reply.Sent)) + "}",
          "Reply " + reply.Sid + " from " + reply.From + " to " + reply.To};
}

TSinkReplies::TAnswer TSinkReplies::List(const std::string &AccountSid,
                                         const std::map<std::string, std::string> &Query) const {
  // Page is only echoed into the answer's URIs. Which replies a page holds is decided by PageToken
  // alone.
  const long pageSize = QueryNumber(Query, "PageSize", 50, 1, 1000);
  const long page = QueryNumber(Query, "Page", 0, 0, 1000000);
  if (pageSize < 0 || page < 0)
    return Refused("PageSize must be 1 to 1000, Page 0 or more");
  const auto to = Query.find("To");
  const auto since = Query.find("DateSent>");
  std::time_t sinceTime = 0;
  if (since != Query.end() && !ParseSince(since->second, sinceTime))
    return Refused("DateSent> must read 2026-12-14T06:00:00Z or 2026-12-14");

  std::vector<TReply> listed;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // FReplies is in the order given, so walking it backwards lists newest first. The matches are
    // copied under the lock so that paging needs no lock.
    for (auto it = FReplies.rbegin(); it != FReplies.rend(); ++it)
      if ((to == Query.end() || it->To == to->second) && (since == Query.end() || it->Sent >= sinceTime))
        listed.push_back(*it);
  }
  // The page continues after the sid its token names, so replies given meanwhile shift nothing.
  size_t first = 0;
  // A token is "PA" plus a sid, and the page starts right after that reply. With A, B, C, D listed
  // and PageSize 2, the first page is A, B with token PAB; the next starts at index 2 with C, D.
  // There last equals the list size, so next_page_uri is null.
  if (const auto token = Query.find("PageToken"); token != Query.end()) {
    const auto after = std::find_if(listed.begin(), listed.end(),
                                    [&](const TReply &r) { return "PA" + r.Sid == token->second; });
    if (after == listed.end())
      return Refused("PageToken names no message of this list");
    first = static_cast<size_t>(after - listed.begin()) + 1;
  }
  const size_t last = std::min(listed.size(), first + static_cast<size_t>(pageSize));

  const std::string path = "/2010-04-01/Accounts/" + UrlEncode(AccountSid) + "/Messages.json";
  std::string filters;
  if (to != Query.end())
    filters += "To=" + UrlEncode(to->second) + "&";
  if (since != Query.end())
    filters += "DateSent%3E=" + UrlEncode(since->second) + "&";
  filters += "PageSize=" + std::to_string(pageSize);
  const std::string firstUri = path + "?" + filters + "&Page=0";
  // The page's own URI names the reply just before first, so requesting it again gives the same
  // page.
  const std::string uri = path + "?" + filters + "&Page=" + std::to_string(page) +
                          (first > 0 ? "&PageToken=PA" + listed[first - 1].Sid : "");
  const std::string next = last < listed.size() ? JsonString(path + "?" + filters + "&Page=" + std::to_string(page + 1) +
                                                             "&PageToken=PA" + listed[last - 1].Sid)
                                                : "null";

  std::string messages;
  for (size_t i = first; i < last; ++i) {
    const TReply &r = listed[i];
    const std::string date = JsonString(Rfc2822(r.Sent));
    messages += std::string(messages.empty() ? "" : ", ") + "{\"account_sid\": " + JsonString(AccountSid) +
                ", \"api_version\": \"2010-04-01\", \"body\": " + JsonString(r.Body) + ", \"date_created\": " + date +
                ", \"date_sent\": " + date + ", \"date_updated\": " + date +
                ", \"direction\": \"inbound\", \"error_code\": null, \"error_message\": null, \"from\": " +
                JsonString(r.From) + ", \"num_media\": \"0\", \"num_segments\": \"1\", \"price\": null, "
                "\"price_unit\": \"USD\", \"sid\": " + JsonString(r.Sid) + ", \"status\": \"received\", \"to\": " +
                JsonString(r.To) + ", \"uri\": " +
                JsonString("/2010-04-01/Accounts/" + UrlEncode(AccountSid) + "/Messages/" + r.Sid + ".json") + "}";
  }
  // end is the index of the last reply on the page, or first when the page is empty. For first 2
  // and last 4, start is 2 and end is 3.
  return {200,
          "{\"messages\": [" + messages + "], \"end\": " + std::to_string(last == first ? first : last - 1) +
              ", \"first_page_uri\": " + JsonString(firstUri) + ", \"next_page_uri\": " + next +
              ", \"page\": " + std::to_string(page) + ", \"page_size\": " + std::to_string(pageSize) +
              ", \"previous_page_uri\": null, \"start\": " + std::to_string(first) + ", \"uri\": " + JsonString(uri) +
              "}",
          ""};
}
