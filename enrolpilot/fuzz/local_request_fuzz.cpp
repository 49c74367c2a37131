// The local responder's request reading and answering: arbitrary bytes, split at arbitrary
// points (the first byte chooses how), must give the answer the same bytes give all at once, and
// every answer must be the plain reply or a redirect whose target cannot break the header. An
// apostrophe may stand in a target that the encoded form opened.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "local_request.h"

namespace {

constexpr char kOk[] = "HTTP/1.0 200 OK\n\n\n";
constexpr char kRedirectStart[] = "HTTP/1.0 302 Found\r\nLocation: ";

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void CheckAnswer(const cLocalAnswer& answer) {
  const size_t length = strnlen(answer.szReply, sizeof answer.szReply);
  Check(length < sizeof answer.szReply);
  if (std::strcmp(answer.szReply, kOk) == 0) return;
  const size_t start = sizeof kRedirectStart - 1;
  Check(std::strncmp(answer.szReply, kRedirectStart, start) == 0);
  Check(length >= start + 5 && std::strcmp(answer.szReply + length - 4, "\r\n\r\n") == 0);
  const size_t target = length - 4 - start;
  Check(target >= 1 && target <= 4065);
  for (size_t i = start; i < length - 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(answer.szReply[i]);
    Check(c >= 0x21 && c != 0x7f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t state = 0x9e3779b9u ^ data[0];
  const unsigned most = 1u + (data[0] & 0x3f);  // the longest chunk of this split
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  static cLocalRequest split, whole;  // static: each holds a 4 KB buffer
  split = cLocalRequest();
  whole = cLocalRequest();
  for (size_t at = 0; at < length && !split.IsComplete();) {
    state = state * 1103515245u + 12345u;
    size_t chunk = 1 + (state >> 16) % most;
    if (chunk > length - at) chunk = length - at;
    split.Append(bytes + at, static_cast<int>(chunk));
    at += chunk;
  }
  split.Finish();
  whole.Append(bytes, static_cast<int>(length > 0x7fffffff ? 0x7fffffff : length));
  whole.Finish();
  Check(split.Length() == whole.Length() && split.Length() <= cLocalRequest::kMaxRequest);

  static cLocalAnswer first, second;
  split.Answer(first);
  whole.Answer(second);
  Check(first.bSubmitted == second.bSubmitted);
  Check(std::strcmp(first.szReply, second.szReply) == 0);
  CheckAnswer(first);
  return 0;
}
