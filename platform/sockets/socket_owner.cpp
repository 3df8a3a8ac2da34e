/*
 * Finds the owner of a TCP connection by comparing both addresses and ports with each line of the
 * kernel's table. TcpSocketOwner reads the table anew on each call and leaves the search to
 * TcpTableOwner, which works on text alone.
 */
#include "platform/sockets/socket_owner.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

bool TcpTableOwner(std::string_view table, uint32_t local, uint16_t local_port, uint32_t remote, uint16_t remote_port,
                   uint32_t* uid) {
  // start is the line break before the next line, so the heading is passed over.
  size_t start = table.find('\n');
  while (start != std::string_view::npos && start + 1 < table.size()) {
    size_t end = table.find('\n', start + 1);
    // sscanf needs a closing NUL, which a string_view does not promise.
    std::string line(table.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
    start = end;
    // "sl: local rem st tx:rx tr:when retrnsmt uid ...": addresses are the
    // 32-bit words as the kernel holds them (network order read natively).
    unsigned la = 0, lp = 0, ra = 0, rp = 0, owner = 0;
    // Starred fields are read but not counted, so a full line gives 5. Ports are hex in host
    // order: "1F90" is 8080.
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %u", &la, &lp, &ra, &rp, &owner) != 5)
      continue;
    if (la == local && lp == local_port && ra == remote && rp == remote_port) {
      *uid = owner;
      return true;
    }
  }
  return false;
}

bool TcpSocketOwner(uint32_t local, uint16_t local_port, uint32_t remote, uint16_t remote_port, uint32_t* uid) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return TcpTableOwner(text.str(), local, local_port, remote, remote_port, uid);
}
