#include "LoopbackHttpServer.h"

#include <ws2tcpip.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

// LLine compares this with the whole buffer, so a peer that never sends a line end cannot make it
// grow without bound.
constexpr size_t CMaxHeaderBytes = 1024 * 1024;
// Length of one select wait, and so roughly how long a thread waiting on a socket takes to notice
// FStopping.
constexpr int CPollMs = 20;

char LowerAscii(char AChar) { return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar - 'A' + 'a') : AChar; }

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char L, char R) { return LowerAscii(L) == LowerAscii(R); });
}

bool ContainsText(std::string_view AText, std::string_view APart) {
  return std::search(AText.begin(), AText.end(), APart.begin(), APart.end(), [](char L, char R) {
           return LowerAscii(L) == LowerAscii(R);
         }) != AText.end();
}

// The result is a view into AText's storage, so callers copy it before that storage changes.
std::string_view Trim(std::string_view AText) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
  return AText;
}

bool HasHeader(const TLoopbackHeaders& AHeaders, std::string_view AName) {
  return std::any_of(AHeaders.begin(), AHeaders.end(),
                     [&](const auto& LHeader) { return SameText(LHeader.first, AName); });
}

const char* ReasonPhrase(int AStatus) {
  switch (AStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 412: return "Precondition Failed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Digits are produced from the lowest up and inserted in front: 16384 gives "4000". The do loop
// makes 0 give "0" instead of an empty text.
std::string Hex(uint64_t AValue) {
  static const char CDigits[] = "0123456789abcdef";
  std::string LResult;
  do {
    LResult.insert(LResult.begin(), CDigits[AValue % 16]);
    AValue /= 16;
  } while (AValue);
  return LResult;
}

// Body bytes AFrom to ATo (excluded) as they go on the wire: one chunk when chunked.
std::string BodyPiece(const TLoopbackAnswer& AAnswer, uint64_t AFrom, uint64_t ATo) {
  const bool LChunked = AAnswer.Framing == TLoopbackFraming::Chunked;
  const auto LCount = static_cast<size_t>(ATo - AFrom);
  std::string LPiece;
  // The chunk size counts the data only, not either CRLF: the five bytes "hello" become
  // "5\r\nhello\r\n".
  if (LChunked) LPiece = Hex(LCount) + "\r\n";
  if (AAnswer.GeneratedSize > 0) LPiece += TLoopbackHttpServer::PatternBytes(AFrom, LCount);
  else LPiece.append(AAnswer.Body, static_cast<size_t>(AFrom), LCount);
  if (LChunked) LPiece += "\r\n";
  return LPiece;
}

std::string HeaderOf(const TLoopbackHeaders& AHeaders, std::string_view AName) {
  for (const auto& LHeader : AHeaders)
    if (SameText(LHeader.first, AName)) return LHeader.second;
  return std::string();
}

// The first byte a ranged answer starts at, or -1 for the whole answer.
int64_t RangeStart(const TLoopbackRequest& ARequest, const TLoopbackAnswer& AAnswer) {
  if (!AAnswer.ServesRanges || ARequest.Method != "GET") return -1;
  const std::string LRange = ARequest.Header("Range");
  constexpr std::string_view CPrefix = "bytes=";
  if (LRange.size() <= CPrefix.size() + 1 || LRange.compare(0, CPrefix.size(), CPrefix) != 0 || LRange.back() != '-')
    return -1;
  const std::string LDigits = LRange.substr(CPrefix.size(), LRange.size() - CPrefix.size() - 1);
  if (LDigits.find_first_not_of("0123456789") != std::string::npos) return -1;
  if (ARequest.HasHeader("If-Range")) {
    const std::string LValidator = ARequest.Header("If-Range");
    const std::string LTag = HeaderOf(AAnswer.Headers, "ETag");
    const bool LTagMatches = !LTag.empty() && LTag.compare(0, 2, "W/") != 0 && LValidator == LTag;
    const std::string LModified = HeaderOf(AAnswer.Headers, "Last-Modified");
    if (!LTagMatches && (LModified.empty() || LValidator != LModified)) return -1;
  }
  return static_cast<int64_t>(strtoull(LDigits.c_str(), nullptr, 10));
}

} // namespace

// ---------------------------------------------------------------------------
// TLoopbackRequest

std::string TLoopbackRequest::Path() const { return Target.substr(0, Target.find('?')); }

std::string TLoopbackRequest::Header(std::string_view AName) const {
  for (const auto& LHeader : Headers)
    if (SameText(LHeader.first, AName)) return LHeader.second;
  return std::string();
}

bool TLoopbackRequest::HasHeader(std::string_view AName) const { return ::HasHeader(Headers, AName); }

// ---------------------------------------------------------------------------
// TLoopbackAnswer

TLoopbackAnswer TLoopbackAnswer::Text(int AStatus, std::string ABody, std::string AContentType) {
  TLoopbackAnswer LResult;
  LResult.Status = AStatus;
  LResult.Body = std::move(ABody);
  LResult.Headers.emplace_back("Content-Type", std::move(AContentType));
  return LResult;
}

TLoopbackAnswer TLoopbackAnswer::Redirect(int AStatus, std::string ALocation) {
  TLoopbackAnswer LResult = Text(AStatus, "redirected", "text/plain");
  LResult.Headers.emplace_back("Location", std::move(ALocation));
  return LResult;
}

TLoopbackAnswer TLoopbackAnswer::Generated(uint64_t AGeneratedSize) {
  TLoopbackAnswer LResult;
  LResult.GeneratedSize = AGeneratedSize;
  LResult.PieceSize = 64 * 1024;
  LResult.Headers.emplace_back("Content-Type", "application/octet-stream");
  return LResult;
}

TLoopbackAnswer& TLoopbackAnswer::AddHeader(std::string AName, std::string AValue) {
  Headers.emplace_back(std::move(AName), std::move(AValue));
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetFraming(TLoopbackFraming AFraming) {
  Framing = AFraming;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetPieceSize(size_t ASize) {
  // Zero becomes 1 because a piece of no bytes would never move the send offset forward.
  PieceSize = ASize ? ASize : 1;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetHeaderDelay(int AMilliseconds) {
  HeaderDelayMs = AMilliseconds;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetStall(int64_t AAfterBytes, int AMilliseconds) {
  StallAfterBytes = AAfterBytes;
  StallMs = AMilliseconds;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetHangUp() {
  HangUp = true;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetDropAfter(int64_t AAfterBytes) {
  DropAfterBytes = AAfterBytes;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetResetAfter(int64_t AAfterBytes) {
  // Shares its byte mark with SetDropAfter, so the later of the two calls decides where the body
  // is cut, while ResetOnDrop stays set once this has run.
  DropAfterBytes = AAfterBytes;
  ResetOnDrop = true;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetPieceDelay(int AMilliseconds) {
  PieceDelayMs = AMilliseconds;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetInOneSend() {
  InOneSend = true;
  return *this;
}

TLoopbackAnswer& TLoopbackAnswer::SetServesRanges() {
  ServesRanges = true;
  return *this;
}

// ---------------------------------------------------------------------------
// TLoopbackHttpServer

TLoopbackHttpServer::TLoopbackHttpServer() : TLoopbackHttpServer(0) {}

TLoopbackHttpServer::TLoopbackHttpServer(uint16_t APort) {
  WSADATA LData;
  if (WSAStartup(MAKEWORD(2, 2), &LData) != 0) throw std::runtime_error("WSAStartup failed");
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (APort != 0 && FListener != INVALID_SOCKET) {
    // Connections of a previous server on this port may linger in TIME_WAIT.
    BOOL LReuse = TRUE;
    setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&LReuse), sizeof(LReuse));
  }
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  LAddress.sin_port = htons(APort);
  int LLength = sizeof(LAddress);
  // The order matters: bind fixes the address, listen opens it, and getsockname then overwrites
  // LAddress with the real port, which is how port 0 turns into the one the system chose. A
  // failure at any step undoes both the socket and WSAStartup, since the destructor does not run
  // for a constructor that throws.
  if (FListener == INVALID_SOCKET || bind(FListener, reinterpret_cast<sockaddr*>(&LAddress), sizeof(LAddress)) != 0 ||
      listen(FListener, SOMAXCONN) != 0 ||
      getsockname(FListener, reinterpret_cast<sockaddr*>(&LAddress), &LLength) != 0) {
    if (FListener != INVALID_SOCKET) closesocket(FListener);
    WSACleanup();
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  FPort = ntohs(LAddress.sin_port);
  // Started last, because the loop uses FListener as soon as it runs.
  FAcceptThread = std::thread(&TLoopbackHttpServer::AcceptLoop, this);
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> LLock(FLock);
    FStopping = true;
    // Closing the sockets here makes pending socket calls on them fail. The list is emptied under
    // the same lock so that CloseConnection finds nothing and does not close a handle a second
    // time, when the system may already have given it to another socket.
    for (SOCKET LSocket : FOpenSockets) closesocket(LSocket);
    FOpenSockets.clear();
  }
  // Wakes threads that sit in Pause; without it they would sleep out their full delay before the
  // joins below could finish.
  FChanged.notify_all();
  // The accept thread must end before the listener it waits on is closed and before
  // FConnectionThreads, which it appends to, is walked without the lock.
  FAcceptThread.join();
  closesocket(FListener);
  // No thread is added once the accept loop has ended.
  for (std::thread& LThread : FConnectionThreads) LThread.join();
  WSACleanup();
}

std::wstring TLoopbackHttpServer::URL(std::string_view APathAndQuery) const {
  std::wstring LResult = L"http://127.0.0.1:" + std::to_wstring(FPort);
  LResult.append(APathAndQuery.begin(), APathAndQuery.end());
  return LResult;
}

void TLoopbackHttpServer::Answer(const std::string& APath, TLoopbackAnswer AAnswer) {
  // The handler owns the answer and returns a copy for each request, so a standing answer is never
  // used up.
  Handle(APath, [LAnswer = std::move(AAnswer)](const TLoopbackRequest&) { return LAnswer; });
}

void TLoopbackHttpServer::Enqueue(const std::string& APath, TLoopbackAnswer AAnswer) {
  std::lock_guard<std::mutex> LLock(FLock);
  // Creates the route when it is new; an existing route keeps its handler, which takes over again
  // once the queue is empty.
  FRoutes[APath].Queue.push_back(std::move(AAnswer));
}

void TLoopbackHttpServer::Handle(const std::string& APath, THandler AHandler) {
  std::lock_guard<std::mutex> LLock(FLock);
  FRoutes[APath].Handler = std::move(AHandler);
}

void TLoopbackHttpServer::RedirectChain(const std::string& AFirst, int ACount, int AStatus,
                                        const std::string& ATarget) {
  for (int LIndex = 0; LIndex < ACount; ++LIndex) {
    // For "/r" with a count of 3, index 1 registers "/r/1" leading to "/r/2", and index 2 leads to
    // ATarget. A count of 0 registers nothing, so AFirst then has no redirect.
    std::string LFrom = LIndex == 0 ? AFirst : AFirst + "/" + std::to_string(LIndex);
    std::string LTo = LIndex + 1 == ACount ? ATarget : AFirst + "/" + std::to_string(LIndex + 1);
    Answer(LFrom, TLoopbackAnswer::Redirect(AStatus, LTo));
  }
}

std::vector<TLoopbackRequest> TLoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> LLock(FLock);
  return FRequests;
}

size_t TLoopbackHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> LLock(FLock);
  return FRequests.size();
}

bool TLoopbackHttpServer::WaitForRequests(size_t ACount, int ATimeoutMs) const {
  std::unique_lock<std::mutex> LLock(FLock);
  // The condition is tested before waiting, so requests already recorded count and the call may
  // return at once. ClearRequests lowers the count this compares with.
  return FChanged.wait_for(LLock, std::chrono::milliseconds(ATimeoutMs), [&] { return FRequests.size() >= ACount; });
}

void TLoopbackHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> LLock(FLock);
  FRequests.clear();
}

// For example, offset 65536 has remainder 25 and high part 1, giving 25 ^ 1 = 24. PatternBytes
// must yield the same values, since tests may compare against either.
char TLoopbackHttpServer::PatternByte(uint64_t AOffset) {
  // A prime period and a slowly changing high part: a piece repeated, lost or
  // shifted shows up as a mismatch.
  return static_cast<char>(static_cast<uint8_t>(AOffset % 251) ^ static_cast<uint8_t>(AOffset >> 16));
}

std::string TLoopbackHttpServer::PatternBytes(uint64_t AOffset, size_t ACount) {
  std::string LResult(ACount, '\0');
  // PatternByte's formula, with the remainder carried along instead of divided.
  auto LRemainder = static_cast<uint8_t>(AOffset % 251);
  for (size_t LIndex = 0; LIndex < ACount; ++LIndex) {
    LResult[LIndex] = static_cast<char>(LRemainder ^ static_cast<uint8_t>((AOffset + LIndex) >> 16));
    // Wraps after 250, so the value stays equal to the offset modulo 251, wherever in the pattern
    // the piece began.
    if (++LRemainder == 251) LRemainder = 0;
  }
  return LResult;
}

bool TLoopbackHttpServer::Pause(int AMilliseconds) {
  std::unique_lock<std::mutex> LLock(FLock);
  // wait_for returns the condition's value, so a true result means stopping; the negation makes
  // true mean that the full time passed.
  return !FChanged.wait_for(LLock, std::chrono::milliseconds(AMilliseconds), [this] { return FStopping; });
}

// A socket also counts as readable when the peer has closed it, so true promises only that recv or
// accept will not wait for data; LNeed finds the end through a recv result of 0.
bool TLoopbackHttpServer::WaitReadable(SOCKET ASocket) {
  for (;;) {
    {
      std::lock_guard<std::mutex> LLock(FLock);
      if (FStopping) return false;
    }
    fd_set LSet;
    FD_ZERO(&LSet);
    FD_SET(ASocket, &LSet);
    // The second field is in microseconds: 20 ms become 20000. It is set afresh on each turn, as
    // is the set, which select overwrites.
    timeval LTimeout{0, CPollMs * 1000};
    int LResult = select(0, &LSet, nullptr, nullptr, &LTimeout);
    if (LResult < 0) return false;
    if (LResult > 0) return true;
  }
}

// Waits for room in short slices rather than blocking in send, so a client that stops reading
// cannot hold up the destructor. An empty range succeeds without touching the socket.
bool TLoopbackHttpServer::SendAll(SOCKET ASocket, const char* AData, size_t ACount) {
  while (ACount > 0) {
    {
      std::lock_guard<std::mutex> LLock(FLock);
      if (FStopping) return false;
    }
    fd_set LSet;
    FD_ZERO(&LSet);
    FD_SET(ASocket, &LSet);
    timeval LTimeout{0, CPollMs * 1000};
    int LReady = select(0, nullptr, &LSet, nullptr, &LTimeout);
    if (LReady < 0) return false;
    if (LReady == 0) continue;
    // Caps one call at 1 MiB, which keeps the count within int. send may take fewer bytes than
    // offered, so the loop advances by what it reports.
    int LSent = send(ASocket, AData, static_cast<int>(std::min<size_t>(ACount, 1 << 20)), 0);
    if (LSent <= 0) return false;
    AData += LSent;
    ACount -= static_cast<size_t>(LSent);
  }
  return true;
}

void TLoopbackHttpServer::CloseConnection(SOCKET ASocket) {
  std::lock_guard<std::mutex> LLock(FLock);
  // Presence in the list marks who may close the socket: whoever removes it under the lock closes
  // it, which gives exactly one close between this and the destructor.
  auto LFound = std::find(FOpenSockets.begin(), FOpenSockets.end(), ASocket);
  if (LFound == FOpenSockets.end()) return; // already closed by the destructor
  FOpenSockets.erase(LFound);
  closesocket(ASocket);
}

void TLoopbackHttpServer::AcceptLoop() {
  while (WaitReadable(FListener)) {
    SOCKET LSocket = accept(FListener, nullptr, nullptr);
    if (LSocket == INVALID_SOCKET) continue;
    BOOL LNoDelay = TRUE;
    setsockopt(LSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&LNoDelay), sizeof(LNoDelay));
    std::lock_guard<std::mutex> LLock(FLock);
    if (FStopping) {
      closesocket(LSocket);
      return;
    }
    FOpenSockets.push_back(LSocket);
    FConnectionThreads.emplace_back(&TLoopbackHttpServer::ServeConnection, this, LSocket);
  }
}

TLoopbackAnswer TLoopbackHttpServer::AnswerFor(const TLoopbackRequest& ARequest) {
  THandler LHandler;
  {
    std::lock_guard<std::mutex> LLock(FLock);
    // The match is made once: if the full target has a route, the path's route is not consulted,
    // even when the first has an empty queue and no handler. The request then gets the 404.
    auto LRoute = FRoutes.find(ARequest.Target);
    if (LRoute == FRoutes.end()) LRoute = FRoutes.find(ARequest.Path());
    if (LRoute != FRoutes.end()) {
      if (!LRoute->second.Queue.empty()) {
        // Moved out and removed under the lock, so two connections asking at the same time cannot
        // receive the same one-shot answer.
        TLoopbackAnswer LAnswer = std::move(LRoute->second.Queue.front());
        LRoute->second.Queue.pop_front();
        return LAnswer;
      }
      LHandler = LRoute->second.Handler;
    }
  }
  // A handler runs outside the lock so it may script the server itself.
  return LHandler ? LHandler(ARequest) : TLoopbackAnswer::Text(404, "<html><body>Not Found</body></html>", "text/html");
}

void TLoopbackHttpServer::ServeConnection(SOCKET ASocket) {
  // Lives as long as the connection: bytes received beyond the current request stay here and
  // become the start of the next, which is what makes pipelined requests work.
  std::string LBuffer;
  // Makes LBuffer hold at least ACount bytes; false when the connection ends first.
  auto LNeed = [&](size_t ACount) {
    char LChunk[64 * 1024];
    while (LBuffer.size() < ACount) {
      if (!WaitReadable(ASocket)) return false;
      int LRead = recv(ASocket, LChunk, sizeof(LChunk), 0);
      if (LRead <= 0) return false;
      LBuffer.append(LChunk, static_cast<size_t>(LRead));
    }
    return true;
  };
  // The line that starts at APos, without its CRLF; APos moves past it.
  auto LLine = [&](size_t& APos, std::string& ALine) {
    size_t LEnd;
    // Asks for just one byte more than is held, so any received data triggers a new search.
    // Searching from APos again also finds a CRLF that was split between two receives.
    while ((LEnd = LBuffer.find("\r\n", APos)) == std::string::npos)
      if (LBuffer.size() > CMaxHeaderBytes || !LNeed(LBuffer.size() + 1)) return false;
    ALine = LBuffer.substr(APos, LEnd - APos);
    APos = LEnd + 2;
    return true;
  };

  for (;;) {
    // A request starts with its method; anything else (a TLS handshake) is not
    // for this server.
    if (!LNeed(1) || LBuffer[0] < 'A' || LBuffer[0] > 'Z') break;
    size_t LPos = 0;
    std::string LRequestLine;
    if (!LLine(LPos, LRequestLine)) break;
    TLoopbackRequest LRequest;
    size_t LFirstBlank = LRequestLine.find(' ');
    // Without a first blank, npos + 1 wraps to 0 and this search fails too; the test below then
    // rejects the line before either position is used.
    size_t LSecondBlank = LRequestLine.find(' ', LFirstBlank + 1);
    if (LFirstBlank == std::string::npos || LSecondBlank == std::string::npos ||
        LRequestLine.compare(LSecondBlank + 1, 5, "HTTP/") != 0)
      break;
    LRequest.Method = LRequestLine.substr(0, LFirstBlank);
    // In "GET /dl?x=1 HTTP/1.1" the blanks are at 3 and 11, so the target is the 7 characters from
    // position 4.
    LRequest.Target = LRequestLine.substr(LFirstBlank + 1, LSecondBlank - LFirstBlank - 1);
    std::string LHeaderLine;
    bool LComplete = false;
    while (LLine(LPos, LHeaderLine)) {
      if (LHeaderLine.empty()) {
        LComplete = true;
        break;
      }
      size_t LColon = LHeaderLine.find(':');
      // A line without a colon is skipped rather than ending the request.
      if (LColon == std::string::npos) continue;
      LRequest.Headers.emplace_back(std::string(Trim(std::string_view(LHeaderLine).substr(0, LColon))),
                                    std::string(Trim(std::string_view(LHeaderLine).substr(LColon + 1))));
    }
    // The connection ended or the size limit was hit before the blank line, so the request is
    // neither recorded nor answered.
    if (!LComplete) break;

    // Tested before Content-Length, so chunked coding wins when a client sends both. The substring
    // match also accepts a list such as "gzip, chunked".
    if (ContainsText(LRequest.Header("Transfer-Encoding"), "chunked")) {
      std::string LSizeLine;
      for (;;) {
        if (!LLine(LPos, LSizeLine)) return CloseConnection(ASocket);
        // Parsing stops at the first character that is not a hexadecimal digit, so "1a;name=x"
        // gives 26 and the extension is ignored. A line without leading digits gives 0 and ends
        // the body.
        size_t LSize = static_cast<size_t>(strtoull(LSizeLine.c_str(), nullptr, 16));
        if (LSize == 0) {
          // Trailer lines after the last chunk are read and dropped up to the blank line; left in
          // the buffer, they would be taken for the next request.
          while (LLine(LPos, LSizeLine) && !LSizeLine.empty()) {}
          break;
        }
        // The extra 2 covers the CRLF that follows the chunk's data; it must have arrived too,
        // because LPos steps over it below.
        if (!LNeed(LPos + LSize + 2)) return CloseConnection(ASocket);
        LRequest.Body.append(LBuffer, LPos, LSize);
        LPos += LSize + 2;
      }
    } else if (std::string LLength = LRequest.Header("Content-Length"); !LLength.empty()) {
      size_t LSize = static_cast<size_t>(strtoull(LLength.c_str(), nullptr, 10));
      if (!LNeed(LPos + LSize)) return CloseConnection(ASocket);
      LRequest.Body = LBuffer.substr(LPos, LSize);
      LPos += LSize;
    }
    // Drops exactly the bytes of this request, so the next turn can parse from position 0.
    LBuffer.erase(0, LPos);

    {
      std::lock_guard<std::mutex> LLock(FLock);
      // Done before AnswerFor, so a handler that calls Requests finds its own request there, and a
      // test can wait for a request whose answer is still delayed.
      FRequests.push_back(LRequest);
    }
    FChanged.notify_all();
    // The answer is sent first and the client's wish to close is looked at afterwards, so
    // "Connection: close" still gets its full answer.
    if (!SendAnswer(ASocket, LRequest, AnswerFor(LRequest)) || ContainsText(LRequest.Header("Connection"), "close"))
      break;
  }
  CloseConnection(ASocket);
}

bool TLoopbackHttpServer::SendAnswer(SOCKET ASocket, const TLoopbackRequest& ARequest, const TLoopbackAnswer& AAnswer) {
  if (AAnswer.HeaderDelayMs > 0 && !Pause(AAnswer.HeaderDelayMs)) return false;
  if (AAnswer.HangUp) return false;
  const uint64_t LSize = AAnswer.GeneratedSize > 0 ? AAnswer.GeneratedSize : AAnswer.Body.size();
  // Body bytes before LFirst are not sent: a ranged answer's part.
  uint64_t LFirst = 0;
  int LStatus = AAnswer.Status;
  TLoopbackHeaders LRangeHeaders;
  if (const int64_t LStart = RangeStart(ARequest, AAnswer); LStart >= 0) {
    if (static_cast<uint64_t>(LStart) >= LSize) {
      LStatus = 416;
      LRangeHeaders.emplace_back("Content-Range", "bytes */" + std::to_string(LSize));
      LFirst = LSize;
    } else {
      LStatus = 206;
      LFirst = static_cast<uint64_t>(LStart);
      LRangeHeaders.emplace_back("Content-Range", "bytes " + std::to_string(LFirst) + "-" + std::to_string(LSize - 1) +
                                                      "/" + std::to_string(LSize));
    }
  }
  const bool LChunked = AAnswer.Framing == TLoopbackFraming::Chunked;
  std::string LHead = "HTTP/1.1 " + std::to_string(LStatus) + " " + ReasonPhrase(LStatus) + "\r\n";
  for (const auto& LHeader : AAnswer.Headers) LHead += LHeader.first + ": " + LHeader.second + "\r\n";
  for (const auto& LHeader : LRangeHeaders) LHead += LHeader.first + ": " + LHeader.second + "\r\n";
  if (AAnswer.Framing == TLoopbackFraming::ContentLength && !HasHeader(AAnswer.Headers, "Content-Length"))
    LHead += "Content-Length: " + std::to_string(LSize - LFirst) + "\r\n";
  if (LChunked && !HasHeader(AAnswer.Headers, "Transfer-Encoding")) LHead += "Transfer-Encoding: chunked\r\n";
  if (AAnswer.Framing == TLoopbackFraming::CloseDelimited && !HasHeader(AAnswer.Headers, "Connection"))
    LHead += "Connection: close\r\n";
  LHead += "\r\n";
  const bool LKeepOpen = AAnswer.Framing != TLoopbackFraming::CloseDelimited;
  if (AAnswer.InOneSend) {
    std::string LWhole = LHead;
    if (ARequest.Method != "HEAD") {
      const size_t LPieceSize = std::max<size_t>(AAnswer.PieceSize, 1);
      for (uint64_t LOffset = LFirst; LOffset < LSize; LOffset += LPieceSize)
        LWhole += BodyPiece(AAnswer, LOffset, std::min<uint64_t>(LSize, LOffset + LPieceSize));
      if (LChunked) LWhole += "0\r\n\r\n";
    }
    if (!SendAll(ASocket, LWhole.data(), LWhole.size())) return false;
    if (ARequest.Method != "HEAD") FBodyBytesSent += LSize - LFirst;
    return LKeepOpen;
  }
  if (!SendAll(ASocket, LHead.data(), LHead.size())) return false;
  if (ARequest.Method == "HEAD") return LKeepOpen;

  // Stalls and drops count from the part's first byte.
  const int64_t LStallAt = AAnswer.StallAfterBytes < 0 ? -1 : AAnswer.StallAfterBytes + static_cast<int64_t>(LFirst);
  const int64_t LDropAt = AAnswer.DropAfterBytes < 0 ? -1 : AAnswer.DropAfterBytes + static_cast<int64_t>(LFirst);
  bool LStalled = LStallAt < 0;
  uint64_t LOffset = LFirst;
  std::string LPiece;
  for (;;) {
    if (!LStalled && static_cast<uint64_t>(LStallAt) <= LOffset) {
      LStalled = true;
      if (!Pause(AAnswer.StallMs)) return false;
    }
    if (LDropAt >= 0 && static_cast<uint64_t>(LDropAt) <= LOffset) {
      if (AAnswer.ResetOnDrop) {
        // A zero linger time makes the close that follows send RST.
        linger LLinger{1, 0};
        setsockopt(ASocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&LLinger), sizeof(LLinger));
      }
      return false;
    }
    if (LOffset >= LSize) break;
    uint64_t LNext = std::min<uint64_t>(LSize, LOffset + std::max<size_t>(AAnswer.PieceSize, 1));
    if (!LStalled) LNext = std::min<uint64_t>(LNext, static_cast<uint64_t>(LStallAt));
    if (LDropAt >= 0) LNext = std::min<uint64_t>(LNext, static_cast<uint64_t>(LDropAt));
    LPiece = BodyPiece(AAnswer, LOffset, LNext);
    if (!SendAll(ASocket, LPiece.data(), LPiece.size())) return false;
    FBodyBytesSent += LNext - LOffset;
    LOffset = LNext;
    if (AAnswer.PieceDelayMs > 0 && LOffset < LSize && !Pause(AAnswer.PieceDelayMs)) return false;
  }
  if (LChunked && !SendAll(ASocket, "0\r\n\r\n", 5)) return false;
  return LKeepOpen;
}
