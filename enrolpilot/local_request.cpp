#include "local_request.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kOkReply[] = "HTTP/1.0 200 OK\n\n\n";
constexpr char kRedirectFormat[] = "HTTP/1.0 302 Found\r\nLocation: %s\r\n\r\n";
// The room the reply buffer leaves for the target: 4100 bytes less the fixed text and the
// terminator, 4065 characters.
constexpr int kMaxTarget = static_cast<int>(sizeof(cLocalAnswer::szReply) - (sizeof kRedirectFormat - 2));

// A quote around the target: the apostrophe, or its percent-encoded form that today's browsers
// send for it in a query.
int QuoteLength(const char* p) {
  if (*p == '\'') return 1;
  if (p[0] == '%' && p[1] == '2' && p[2] == '7') return 3;
  return 0;
}

// The first "next=" followed by a quote: where the target begins (nQuote out: the length of the
// quote that opened it), or null.
const char* FindTarget(const char* pszText, int& nQuote) {
  for (const char* p = std::strstr(pszText, "next="); p; p = std::strstr(p + 1, "next=")) {
    nQuote = QuoteLength(p + 5);
    if (nQuote) return p + 5 + nQuote;
  }
  return nullptr;
}

// The target ends at a quote of the form that opened it (nQuote: its length), a blank, or any
// control character, so that nothing of it can start a header line of its own. The other form is
// part of the target: an encoded apostrophe inside a target opened by a plain one is the target's
// own, and so is a plain one inside a target opened by the encoded form.
int TargetLength(const char* pszTarget, int nQuote) {
  int n = 0;
  for (; pszTarget[n]; ++n) {
    const unsigned char c = static_cast<unsigned char>(pszTarget[n]);
    if (c == ' ' || c < 0x20 || c == 0x7f || QuoteLength(pszTarget + n) == nQuote) break;
  }
  return n;
}

}  // namespace

cLocalRequest::cLocalRequest() : m_nLength(0), m_bComplete(0) {
  m_szText[0] = '\0';
}

int cLocalRequest::Append(const char* pBytes, int nLength) {
  if (m_bComplete || !pBytes || nLength <= 0) return m_bComplete;
  const int nTake = nLength < kMaxRequest - m_nLength ? nLength : kMaxRequest - m_nLength;
  const int nFrom = m_nLength > 3 ? m_nLength - 3 : 0;  // an empty line may straddle two reads
  std::memcpy(m_szText + m_nLength, pBytes, static_cast<size_t>(nTake));
  m_nLength += nTake;
  m_szText[m_nLength] = '\0';
  for (int i = nFrom; i < m_nLength && !m_bComplete; ++i) {
    if (m_szText[i] != '\n') continue;
    int nEnd = 0;
    if (i + 1 < m_nLength && m_szText[i + 1] == '\n') nEnd = i + 2;
    if (i + 2 < m_nLength && m_szText[i + 1] == '\r' && m_szText[i + 2] == '\n') nEnd = i + 3;
    if (!nEnd) continue;
    // The request is its header: what follows the empty line (a body) is not looked at, however
    // the bytes were split.
    m_nLength = nEnd;
    m_szText[m_nLength] = '\0';
    m_bComplete = 1;
  }
  if (m_nLength >= kMaxRequest) m_bComplete = 1;
  return m_bComplete;
}

void cLocalRequest::Answer(cLocalAnswer& answer) const {
  AnswerLocalRequest(m_szText, answer);
}

void AnswerLocalRequest(const char* pszRequest, cLocalAnswer& answer) {
  answer.bSubmitted = 0;
  std::snprintf(answer.szReply, sizeof answer.szReply, "%s", kOkReply);
  const char* pszQuery = std::strchr(pszRequest, '?');
  if (!pszQuery) return;
  ++pszQuery;  // the rest of the request line and every header line after it
  if (std::strstr(pszQuery, "submit=true")) answer.bSubmitted = 1;
  int nQuote = 0;
  const char* pszTarget = FindTarget(pszQuery, nQuote);
  if (!pszTarget) return;
  int nLength = TargetLength(pszTarget, nQuote);
  if (nLength == 0) return;  // nowhere to send the browser: the plain reply, not a redirect to itself
  if (nLength > kMaxTarget) nLength = kMaxTarget;
  char szTarget[kMaxTarget + 1];
  std::memcpy(szTarget, pszTarget, static_cast<size_t>(nLength));
  szTarget[nLength] = '\0';
  std::snprintf(answer.szReply, sizeof answer.szReply, kRedirectFormat, szTarget);
}
