#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests: answers per path (fixed,
// queued or computed), every kind of framing, delays, stalls and dropped
// connections, and a record of every request it received.
//
//   TLoopbackHttpServer LServer;
//   LServer.Answer("/file", TLoopbackAnswer::Text(200, "hello"));
//   LServer.Enqueue("/flaky", TLoopbackAnswer::Text(200, "abc").SetDropAfter(1));  // first request only
//   LServer.RedirectChain("/r", 3, 302, "/file");                                  // /r -> /r/1 -> /r/2 -> /file
//   client.Get(LServer.URL("/file"), ...);
//   TLoopbackRequest LSeen = LServer.Requests().at(0);
//
// The server stops by itself when it is destroyed: open connections are closed
// and delays and stalls in progress end at once.

#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using TLoopbackHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it.
struct TLoopbackRequest {
  std::string Method;
  // Path and query exactly as sent in the request line ("/dl?x=1").
  std::string Target;
  // Every header in the order sent, names as spelt by the client.
  TLoopbackHeaders Headers;
  // The body (read by Content-Length; chunked request bodies are decoded).
  std::string Body;

  // The path of Target, without the query.
  std::string Path() const;
  // First value of the header AName (case-insensitive); empty when absent.
  std::string Header(std::string_view AName) const;
  bool HasHeader(std::string_view AName) const;
};

enum class TLoopbackFraming {
  ContentLength,  // "Content-Length" announced (unless Headers already set one)
  Chunked,        // "Transfer-Encoding: chunked", one chunk per piece
  CloseDelimited, // no length: the body ends when the server closes the connection
};

// One scripted answer. Fields are plain; the setters return the answer so
// scripts read as one expression.
struct TLoopbackAnswer {
  int Status = 200;
  // Sent as given after the status line; the framing's own header is added
  // unless a header of that name is already here.
  TLoopbackHeaders Headers;
  std::string Body;
  // When above 0: the body is this many bytes of PatternBytes, generated while
  // it is sent (Body is ignored), so large bodies cost no memory.
  uint64_t GeneratedSize = 0;
  TLoopbackFraming Framing = TLoopbackFraming::ContentLength;
  // Bytes per send (and per chunk when chunked).
  size_t PieceSize = 16384;
  // Wait before the status line is sent.
  int HeaderDelayMs = 0;
  // After this many body bytes (-1: never), pause StallMs once.
  int64_t StallAfterBytes = -1;
  int StallMs = 0;
  // After this many body bytes (-1: never), close the connection.
  int64_t DropAfterBytes = -1;
  // The drop resets the connection (RST) instead of closing it in order (FIN).
  bool ResetOnDrop = false;
  // Closes the connection without answering at all (a failed exchange before any header).
  bool HangUp = false;
  // Pause after every piece but the last, so a body trickles in at a known pace.
  int PieceDelayMs = 0;
  // The head and the whole body leave in one send (after the header delay), so
  // the client reads the end of the body together with the headers; piece
  // delays, stalls and drops do not apply.
  bool InOneSend = false;
  // Answers a GET with "Range: bytes=<first>-" as a server of static files
  // does: 206 with the body from <first> on and its Content-Range, unless an
  // If-Range names another validator than this answer's ETag or Last-Modified
  // header (compared as sent; a weak tag never matches), which gets the whole
  // answer. A first byte at or past the end gets 416. Other requests, and
  // other forms of Range, get the whole answer. Stalls and drops count the
  // bytes of the part sent.
  bool ServesRanges = false;

  // Status with a body and its Content-Type.
  static TLoopbackAnswer Text(int AStatus, std::string ABody, std::string AContentType = "text/plain");
  // Status (301, 302, 303, 307, 308) with a Location header and a short body.
  static TLoopbackAnswer Redirect(int AStatus, std::string ALocation);
  // 200 with AGeneratedSize bytes of PatternBytes, "application/octet-stream".
  static TLoopbackAnswer Generated(uint64_t AGeneratedSize);

  TLoopbackAnswer& AddHeader(std::string AName, std::string AValue);
  TLoopbackAnswer& SetFraming(TLoopbackFraming AFraming);
  TLoopbackAnswer& SetPieceSize(size_t ASize);
  TLoopbackAnswer& SetHeaderDelay(int AMilliseconds);
  TLoopbackAnswer& SetStall(int64_t AAfterBytes, int AMilliseconds);
  TLoopbackAnswer& SetDropAfter(int64_t AAfterBytes);
  // Resets the connection after AAfterBytes body bytes.
  TLoopbackAnswer& SetResetAfter(int64_t AAfterBytes);
  TLoopbackAnswer& SetHangUp();
  TLoopbackAnswer& SetPieceDelay(int AMilliseconds);
  TLoopbackAnswer& SetInOneSend();
  TLoopbackAnswer& SetServesRanges();
};

class TLoopbackHttpServer {
public:
  // Computes the answer to a request; runs on the connection's server thread.
  using THandler = std::function<TLoopbackAnswer(const TLoopbackRequest&)>;

  // Listens on 127.0.0.1 at a port the system chooses and starts serving on a
  // thread of its own (one more thread per connection). Throws std::runtime_error
  // when the socket cannot be set up.
  TLoopbackHttpServer();
  // The same on a fixed port (0: the system chooses), for programs whose address
  // is fixed at build time. The port may be reused at once after a previous
  // server on it stopped.
  explicit TLoopbackHttpServer(uint16_t APort);
  // Stops serving and waits for every server thread.
  ~TLoopbackHttpServer();
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  uint16_t Port() const noexcept { return FPort; }
  // "http://127.0.0.1:<port>" followed by APathAndQuery.
  std::wstring URL(std::string_view APathAndQuery = "/") const;

  // Scripting, from any thread. A request is matched by its full target first,
  // then by its path. For the match, a queued answer is taken first (in order),
  // then the standing answer or handler. Unmatched requests get 404 "Not Found".
  // Standing answer for every request to APath (replaces a handler).
  void Answer(const std::string& APath, TLoopbackAnswer AAnswer);
  // One-shot answer for the next request to APath.
  void Enqueue(const std::string& APath, TLoopbackAnswer AAnswer);
  // Computed answer for every request to APath (replaces a standing answer).
  void Handle(const std::string& APath, THandler AHandler);
  // ACount redirects of AStatus: AFirst -> AFirst/1 -> ... -> AFirst/<ACount-1> -> ATarget.
  void RedirectChain(const std::string& AFirst, int ACount, int AStatus, const std::string& ATarget);

  // Every request received so far, in order of arrival (recorded as soon as its
  // body has been read, before the answer starts). Copies; any thread.
  std::vector<TLoopbackRequest> Requests() const;
  size_t RequestCount() const;
  // Waits until at least ACount requests were recorded; false after ATimeoutMs.
  bool WaitForRequests(size_t ACount, int ATimeoutMs) const;
  void ClearRequests();
  // Body bytes sent so far by every answer (chunk framing not counted).
  uint64_t BodyBytesSent() const noexcept { return FBodyBytesSent.load(); }

  // The generated body's bytes: a deterministic pattern of the offset.
  static char PatternByte(uint64_t AOffset);
  static std::string PatternBytes(uint64_t AOffset, size_t ACount);

private:
  struct TRoute {
    std::deque<TLoopbackAnswer> Queue;
    THandler Handler;
  };

  void AcceptLoop();
  void ServeConnection(SOCKET ASocket);
  // False when the connection is to be closed after this answer.
  bool SendAnswer(SOCKET ASocket, const TLoopbackRequest& ARequest, const TLoopbackAnswer& AAnswer);
  TLoopbackAnswer AnswerFor(const TLoopbackRequest& ARequest);
  // Waits AMilliseconds; false when the server stops meanwhile.
  bool Pause(int AMilliseconds);
  // Waits until ASocket can be read; false when the server stops.
  bool WaitReadable(SOCKET ASocket);
  bool SendAll(SOCKET ASocket, const char* AData, size_t ACount);
  void CloseConnection(SOCKET ASocket);

  SOCKET FListener = INVALID_SOCKET;
  uint16_t FPort = 0;
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  bool FStopping = false;
  std::map<std::string, TRoute> FRoutes;
  std::vector<TLoopbackRequest> FRequests;
  std::vector<SOCKET> FOpenSockets;
  std::vector<std::thread> FConnectionThreads;
  std::atomic<uint64_t> FBodyBytesSent{0};
  std::thread FAcceptThread;
};
