/*
 * Drains the Publisher's queue of finished files, pausing whenever a GCID has to come from the
 * hub. The Publisher's event enters the loop when no file is waiting, and the hub's notification
 * publishes the waiting file and enters it again. busy_ is the state that keeps these two
 * entrances apart.
 */
#include "tessera/resource_query/publisher_mediaitor.h"

#include "tessera/catalogue/file_object.h"
#include "tessera/catalogue/file_object_database_proxy.h"
#include "tessera/catalogue/file_vo.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/core/id_helpers.h"
#include "common/nlib/gid_manager.h"
#include "common/nlib/gid_table.h"
#include "tessera/resource_query/shub_proxy.h"

Publisher_Mediaitor::Publisher_Mediaitor(Publisher& publisher)
    : PureMVC::Mediator(NLib::GIDS::publisher_mediaitor), publisher_(publisher) {}

std::vector<NLib::GID> Publisher_Mediaitor::list_notification_interests() const {
  return {NLib::GIDS::gcid_query_result};
}

void Publisher_Mediaitor::on_register() {
  publisher_.add_event_listener(NLib::DE::objects_not_empty, this);
}

void Publisher_Mediaitor::on_remove() {
  publisher_.remove_event_listener(NLib::DE::objects_not_empty, this);
}

void Publisher_Mediaitor::on_event(NLib::Event* e) { translate_event(e); }

void Publisher_Mediaitor::on_object_not_empty(Publisher_Event* e) {
  KX_LOG_DEBUG(class_logger(), "on_object_not_empty: id=" << NLib::GID_Manager::instance().name_of(e->get_id()));
  // The file in question is with the hub; its answer resumes the loop.
  if (busy_) return;
  busy_ = true;
  query_gcid();
}

void Publisher_Mediaitor::query_gcid() {
  KX_LOG_DEBUG(class_logger(), "query gcid, publisher.files_count=" << publisher_.get_result_count());
  // No query is open at this point: the caller was idle or has just handled an answer. The flag is
  // set again below only if a file goes to the hub.
  busy_ = false;
  File_Object file;
  // A result of 0 means a file was delivered. publish_file_object takes no argument and works on
  // the file at the head of the queue, so each continue follows a publish; without it the loop
  // would meet the same file again.
  while (publisher_.pop_result(file) == 0) {
    if (file.get_cid().empty() || file.get_file_size() == 0) {
      KX_LOG_DEBUG(class_logger(), "file invalid, try publish. cid=" << cid_to_hex(file.get_cid()));
      publisher_.publish_file_object();
      continue;
    }
    if (!file_object_database_proxy().find_gcid(file.get_cid(), file.get_file_size()).empty()) {
      KX_LOG_DEBUG(class_logger(), "gcid exist, publish. cid=" << cid_to_hex(file.get_cid()));
      publisher_.publish_file_object();
      continue;
    }
    // The file stays first in the Publisher's queue until the answer.
    KX_LOG_DEBUG(class_logger(), "gcid not exist, query. cid=" << cid_to_hex(file.get_cid()));
    // Set before the query, because an answer arriving inside query_resource would run query_gcid
    // and clear the flag, and setting it afterwards would leave it on for good.
    busy_ = true;
    shub_proxy().query_resource({file.get_cid(), file.get_file_size()});
    break;
  }
  if (publisher_.get_result_count() == 0) KX_LOG_DEBUG(class_logger(), "all files publish complete");
}

void Publisher_Mediaitor::handle_notification(PureMVC::INotification* notification) {
  KX_LOG_DEBUG(class_logger(),
               "handle_notification: id=" << NLib::GID_Manager::instance().name_of(notification->get_id()));
  KX_ASSERT(notification->get_id() == NLib::GIDS::gcid_query_result);
  // The proxy has already judged the answer: a body carries whole identifiers and a size.
  auto* vo = dynamic_cast<File_VO*>(notification->get_body());
  // A missing body gives a null pointer here as well, and then the table stays as it is.
  if (vo != nullptr && !vo->gcid.empty()) {
    // Stored before the publish below, so the GCID is already in the table when the file is
    // published.
    file_object_database_proxy().update_gcid(vo->cid, vo->file_size, vo->gcid);
  }
  // The file that went to the hub, with or without a GCID from it.
  publisher_.publish_file_object();
  query_gcid();
}

// The definition can stay in this source file because the private template is used only by the two
// accessors below. An id without a proxy and a proxy of another class both end in the second
// assertion.
template <class Proxy_Class>
Proxy_Class& Publisher_Mediaitor::proxy(NLib::GID id) {
  PureMVC::IFacade* facade = get_facade();
  KX_ASSERT(facade != NULL);
  auto* proxy = dynamic_cast<Proxy_Class*>(facade->retrieve_proxy(id));
  KX_ASSERT(proxy != NULL);
  return *proxy;
}

File_Object_Database_Proxy& Publisher_Mediaitor::file_object_database_proxy() {
  return proxy<File_Object_Database_Proxy>(NLib::GIDS::file_object_database_proxy);
}

Shub_Proxy& Publisher_Mediaitor::shub_proxy() { return proxy<Shub_Proxy>(NLib::GIDS::shub_proxy); }
