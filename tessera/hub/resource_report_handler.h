// Resource_Report_Handler: registers every published file with the two registration hubs, "tel"
// and "cnc", one Insert_Bcid request per file and hub.
//
// Each hub has its own client, its own request in flight and three queues, taken in this order:
// files handed over with priority, files handed over without, files whose registration failed.
// A failed file (rejected, or lost to an I/O error) goes to the back of the failed queue, which
// then rests until the next retry tick, so a hub that keeps refusing is asked again once per
// interval, not in a tight loop; after an I/O error the hub itself waits for the next tick or
// hand-over. Nothing is dropped and nothing is stored: the catalogue hands every file over again
// at the next start. Everything runs on the proactor's loop thread.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"
#include "common/nlib/event_listener.h"
#include "common/hub_client/remote_server_event_listener.h"
#include "tessera/hub/shub_server.h"

#include <ace/Time_Value.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class SeedHostApp;

class Resource_Report_Handler : public NLib::IEvent_Listener,
                                public Remote_Server_Event_Listener,
                                public proactor::Handler {
 public:
  KX_CLASS_LOGGER("Resource_Report_Handler")

  static constexpr std::size_t MAX_CID_LEN = 20;

  // One file as the hubs learn it: GCID and CID of 20 raw bytes each, the BCIDs (20 bytes per
  // block, in block order) and the size.
  struct Res {
    std::string gcid;
    std::string bcid;
    std::string cid;
    std::uint64_t file_size = 0;
  };

  struct Settings {
    std::string tel_host = "tel.hub.quma.invalid";
    std::uint16_t tel_port = 80;
    std::string cnc_host = "cnc.hub.quma.invalid";
    std::uint16_t cnc_port = 80;
    // The deadline of one Insert_Bcid request.
    ACE_Time_Value command_timeout{30};
    // Between two retry ticks.
    ACE_Time_Value retry_interval{60};

    // seedhost.hub.tel.host, seedhost.hub.tel.port, seedhost.hub.cnc.host,
    // seedhost.hub.cnc.port, seedhost.hub.command.timeout.seconds.
    static Settings from(const SeedHostApp& app);
  };

  // The process-wide handler, made on first use from the application's settings.
  static Resource_Report_Handler* instance();
  // Destroys the process-wide handler (shutdown); records still queued are lost.
  static void close();

  explicit Resource_Report_Handler(const Settings& settings, proactor::Proactor* proactor = nullptr);
  ~Resource_Report_Handler() override;

  // The catalogue's entry: queues the file for both hubs, before files without priority when
  // `priority` is set. False, with a warning, for a record no hub could register (ids not of 20
  // bytes, no BCIDs, size 0); nothing is queued then.
  bool report(const std::string& gcid, const std::string& bcid, const std::string& cid,
              std::uint64_t file_size, bool priority);
  bool report_res(const Res& res, bool priority);

  void on_event(NLib::Event* e) override;
  void on_complete(Remote_Server_Event* e) override;
  void on_io_error(Remote_Server_Event* e) override;
  // The retry tick.
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  struct Hub {
    const char* name;
    std::unique_ptr<Shub_Server> server;
    Res current;  // in flight when its gcid is not empty
    std::deque<Res> priority;
    std::deque<Res> normal;
    std::deque<Res> failed;
    bool failed_resting = false;  // the failed queue waits for the next tick
  };

  void push(Hub& hub, const Res& res, bool priority);
  // Starts the hub's next registration when none is in flight.
  void process(Hub& hub);
  void fail_current(Hub& hub);
  Hub* hub_of(const Remote_Server& server);

  Hub tel_;
  Hub cnc_;
};
