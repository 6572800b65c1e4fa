#include "TestNet.h"

#include <winsock2.h>

uint16_t UnusedLoopbackPort() {
  // Bound but never listening, for the rest of the process: a connection to it
  // is refused, and no other program (a suite running beside this one) can be
  // given the port by the system and answer there.
  static const uint16_t CPort = [] {
    WSADATA LData;
    WSAStartup(MAKEWORD(2, 2), &LData);
    SOCKET LSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int LLength = sizeof(LAddress);
    bind(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof(LAddress));
    getsockname(LSocket, reinterpret_cast<sockaddr*>(&LAddress), &LLength);
    return ntohs(LAddress.sin_port);
  }();
  return CPort;
}
