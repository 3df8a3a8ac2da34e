#!/usr/bin/env bash
# One request of a proxy that knows one Basic credential, user:right (a
# proxy that answers 407 to wrong ones, unlike tinyproxy's 401): a fixed
# page for it, else a 407 with the realm corp.
auth=""
while IFS= read -r line; do
  line="${line%$'\r'}"
  [ -z "$line" ] && break
  case "$line" in "Proxy-Authorization: Basic "*) auth="${line#Proxy-Authorization: Basic }" ;; esac
done
if [ "$auth" = "$(printf user:right | base64)" ]; then
  printf 'HTTP/1.0 200 OK\r\n\r\nproxied page\n'
else
  printf 'HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="corp"\r\n\r\ndenied\n'
fi
