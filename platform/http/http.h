// URL transfers over libcurl, each on a worker thread of its own that posts
// what it finds to a window; and a blocking test of whether a URL answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages/messages.h"

// Decides on a worker thread whether a connection to the address (network
// order) and port may be made.
using HttpPeerCheck = bool (*)(const void* context, uint32_t address, int port);

struct HttpRequest {
  std::string url;
  std::string verb;          // empty: GET
  std::string header_lines;  // one per line, CR LF or LF ended
  std::string body;
  bool has_body = false;
  // Empty: libcurl's environment proxies; "no": none; else host[:port].
  std::string proxy;
  std::string agent = "VESK";
  // Basic proxy credentials sent from the first request; empty: none.
  std::string proxy_user;
  std::string proxy_password;
  // Called before every connection (IPv4 only) with the context; null
  // allows all.
  HttpPeerCheck peer_check = nullptr;
  std::shared_ptr<const void> peer_context;
};

// What a worker posts as wparam (lparam is the transfer's handle).
constexpr intptr_t kHttpEnd = 0;
constexpr intptr_t kHttpReadFailed = -1;
constexpr intptr_t kHttpRequestFailed = -2;
// The proxy answered 407 with a Basic challenge (HttpTransferProxyRealm):
// the worker waits for HttpTransferProxyLogin. _REFUSED: the credentials it
// sent were refused.
constexpr intptr_t kHttpProxyAuth = -3;
constexpr intptr_t kHttpProxyAuthRefused = -4;
// A positive wparam: a chunk of that many bytes waits for HttpTransferTake.

// Starts the transfer on a worker that posts `message` to the window: a
// positive byte count for each chunk (the worker waits until it is taken),
// then kHttpEnd, or a failure. Only http, https and ftp are spoken; redirects
// (at most 10) only to http and https; certificates are verified. The
// handle (never 0), or 0 when no worker could start.
uint32_t HttpTransferStart(const HttpRequest& request, WndHandle window, uint32_t message);
// The chunk announced; false when the handle names no transfer (cancelled
// or ended) or none waits. The worker then goes on.
bool HttpTransferTake(uint32_t handle, std::string* chunk);
// The realm of the challenge a waiting transfer met; false when none waits.
bool HttpTransferProxyRealm(uint32_t handle, std::string* realm);
// Lets the waiting transfer go on: with a user (not null) it sends again
// with these credentials (copied), else the 407's body comes as its data.
// False when the handle names no waiting transfer.
bool HttpTransferProxyLogin(uint32_t handle, const std::string* user, const std::string* password);
// Forgets a transfer that ended (its last message was handled).
void HttpTransferRelease(uint32_t handle);
// Stops the transfer: the worker ends at its next step without posting
// again; the handle names nothing from now on. False when it named nothing.
bool HttpTransferCancel(uint32_t handle);
// Cancels every transfer and test and waits until every worker ended.
void HttpTransfersStopAll();
int HttpTransfersRunning();

// 1 when the URL gives any answer within the seconds, else 0. Blocks.
int HttpConnectTest(const HttpRequest& request, int timeout_seconds);
// The same test on a worker, which posts `message` with wparam `code` and
// lparam the handle; then HttpConnectTestResult gives the result (and
// forgets the test), -1 for a handle that names none.
uint32_t HttpConnectTestStart(const HttpRequest& request, int timeout_seconds, WndHandle window, uint32_t message,
                              uintptr_t code);
int HttpConnectTestResult(uint32_t handle);
