// Who owns a TCP socket of this machine, read from the kernel's table of
// IPv4 connections.
#pragma once

#include <cstdint>
#include <string_view>

// The uid of the socket whose local and remote addresses (network order) and
// ports are these; false when no such line is in /proc/net/tcp.
bool TcpSocketOwner(uint32_t local, uint16_t local_port, uint32_t remote, uint16_t remote_port, uint32_t* uid);
// The same over a table's text (its heading line first).
bool TcpTableOwner(std::string_view table, uint32_t local, uint16_t local_port, uint32_t remote, uint16_t remote_port,
                   uint32_t* uid);
