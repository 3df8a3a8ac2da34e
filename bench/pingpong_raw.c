// Channel round trips written directly over TCP, as the yardstick of
// pingpong_client.pkg and pingpong_server.pkg: the same frames (16-bit
// little-endian length, text, NUL) and the same texts "ping N" and "pong N"
// with N in hexadecimal, between two processes on loopback, the serving one
// on SERVER_CPU and the other on CLIENT_CPU when they are given.
//
//   pingpong_raw ROUNDS [SERVER_CPU CLIENT_CPU]
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
  }
  return 0;
}

// Sends "WORD N" as one frame in one write, as a channel does.
static int send_frame(int fd, const char* word, unsigned n) {
  char frame[32];
  int length = snprintf(frame + 2, sizeof frame - 2, "%s %x", word, n) + 1;
  frame[0] = (char)(length & 0xff);
  frame[1] = (char)(length >> 8);
  return write(fd, frame, (size_t)length + 2) == length + 2 ? 0 : -1;
}

// Reads one frame "WORD N" and gives N; -1 at the end or on a foreign frame.
static int receive_frame(int fd, const char* word, unsigned* n) {
  unsigned char header[2];
  char text[64], format[16];
  if (read_all(fd, (char*)header, 2) != 0) return -1;
  size_t length = header[0] | (size_t)header[1] << 8;
  if (length == 0 || length > sizeof text || read_all(fd, text, length) != 0 || text[length - 1] != 0) return -1;
  snprintf(format, sizeof format, "%s %%x", word);
  return sscanf(text, format, n) == 1 ? 0 : -1;
}

// Keeps the calling process on the CPU; -1 leaves it where it is.
static int stay_on(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return cpu < 0 || sched_setaffinity(0, sizeof set, &set) == 0 ? 0 : -1;
}

static void serve(int listener) {
  int fd = accept(listener, NULL, NULL);
  unsigned n;
  while (fd >= 0 && receive_frame(fd, "ping", &n) == 0 && send_frame(fd, "pong", n) == 0) {
  }
  exit(0);
}

int main(int argc, char** argv) {
  long rounds = argc == 2 || argc == 4 ? strtol(argv[1], NULL, 10) : 0;
  int server_cpu = argc == 4 ? atoi(argv[2]) : -1, client_cpu = argc == 4 ? atoi(argv[3]) : -1;
  if (rounds < 1) {
    fprintf(stderr, "usage: pingpong_raw ROUNDS [SERVER_CPU CLIENT_CPU]\n");
    return 2;
  }
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t size = sizeof address;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, size) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    perror("pingpong_raw: listen");
    return 1;
  }
  pid_t server = fork();
  if (server == 0) {
    if (stay_on(server_cpu) != 0) exit(1);
    serve(listener);
  }
  // The server's alone: a connection it never accepts is reset when it ends.
  close(listener);
  if (server < 0 || stay_on(client_cpu) != 0) {
    perror("pingpong_raw: fork or CPU");
    return 1;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, size) != 0) {
    perror("pingpong_raw: connect");
    return 1;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  unsigned n = (unsigned)rounds;
  int status = send_frame(fd, "ping", n);
  while (status == 0 && receive_frame(fd, "pong", &n) == 0 && n > 1) status = send_frame(fd, "ping", n - 1);
  clock_gettime(CLOCK_MONOTONIC, &end);
  close(fd);
  waitpid(server, NULL, 0);
  if (status != 0 || n != 1) {
    fprintf(stderr, "pingpong_raw: the exchange broke off at %u\n", n);
    return 1;
  }
  long ms = (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000;
  printf("pingpong %ld round trips in %ld ms\n", rounds, ms);
  return 0;
}
