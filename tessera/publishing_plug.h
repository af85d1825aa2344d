// The publishing components in the publish service's start-up and shutdown, and what the
// monitor listener uses of them.
#pragma once

class Monitor_File_List_Updater;
class Monitor_Publisher;
struct Publish_Service_Parts;

// Fills the slots of the publishing components:
//   step 15 (shutdown 11): the publish-directory monitor thread
//   step 18 (shutdown 11): the file-list updater thread, with the seed-file channel connected
//       to the result channel (codes 7 and 8) over the live catalogue
//   step 30 (shutdown 2): the file-object table and the Publisher's worker and timer; at
//       shutdown the block cache is released, the Publisher finished, the table emptied
//   step 31: the file-object proxy (202) that the start-up command registers
// Each keeps what other components put into a slot it shares (step 30).
void plug_publishing(Publish_Service_Parts& parts);

// The file-list updater and the Publisher as the monitor listener's requests reach them.
Monitor_File_List_Updater& monitor_file_list_updater();
Monitor_Publisher& monitor_publisher();
