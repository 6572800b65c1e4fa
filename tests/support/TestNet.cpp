#include "TestNet.h"

#include <winsock2.h>

uint16_t UnusedLoopbackPort() {
  WSADATA LData;
  WSAStartup(MAKEWORD(2, 2), &LData);
  SOCKET LSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int LLength = sizeof(LAddress);
  bind(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof(LAddress));
  getsockname(LSocket, reinterpret_cast<sockaddr*>(&LAddress), &LLength);
  closesocket(LSocket);
  WSACleanup();
  return ntohs(LAddress.sin_port);
}
