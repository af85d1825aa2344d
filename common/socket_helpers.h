// Blocking IPv4 TCP helpers for the service's short request/answer links. Sockets are file
// descriptors; -1 is no socket. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Socket_Cut;

// Dotted text to an address in network byte order; INADDR_NONE (all ones) for bad text.
std::uint32_t ip_from_string(const std::string& text);
// Address in network byte order to dotted text.
std::string ip_to_string(std::uint32_t address);
// First IPv4 address of this machine's network interfaces that is not a loopback address, in
// host byte order (a.b.c.d is a*2^24 + b*2^16 + c*2^8 + d). False when there is none.
bool get_local_ip(std::uint32_t& address);
// The peer's IPv4 address in network byte order; 0 when unknown.
std::uint32_t get_peer_address(int socket);

// Connects to a dotted address (no name lookup) within `timeout_seconds` and returns the
// blocking socket, or -1 for a null or bad address, a refusal or a time-out. With `cut`, the
// socket is attached to it before the connect starts and stays attached when it is returned
// (the caller detaches it before closing it); a cut before or during the connect fails it.
int tcp_connect(const char* ip, std::uint16_t port, int timeout_seconds = 10, Socket_Cut* cut = nullptr);

bool set_recv_timeout(int socket, int seconds);
// Send time-out, then receive time-out; false for an invalid socket or when either fails.
bool set_socket_timeouts(int socket, int seconds);

// Sends everything (interrupted sends are retried): `length`, or -1 on failure or time-out.
long send_all(int socket, const void* data, std::size_t length);
// Receives exactly `length` bytes: 1 when complete, 0 when the peer closed first, -1 on an
// error or a time-out. The socket stays open either way.
int recv_all(int socket, void* buffer, std::size_t length);
