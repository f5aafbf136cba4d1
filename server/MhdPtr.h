// RAII owners of libmicrohttpd's daemon and replies.
#pragma once
#include <microhttpd.h>

#include <memory>

namespace commentary {

// Stops the daemon: its threads end and every connection closes.
struct MhdDaemonDeleter {
  void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
// Gives up our reference to a reply; a queued reply lives on until it has been sent.
struct MhdResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};

using MhdDaemonPtr = std::unique_ptr<MHD_Daemon, MhdDaemonDeleter>;
using MhdResponsePtr = std::unique_ptr<MHD_Response, MhdResponseDeleter>;

}  // namespace commentary
