#include "tessera/catalogue/catalogue_file_saver.h"

#include "platform/proactor/proactor.h"
#include "tessera/catalogue/seed_file_list.h"

Catalogue_File_Saver::Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                                           proactor::Proactor* loop)
    : proactor::Handler(loop), list_(list), file_name_(std::move(file_name)), delay_(delay) {}

Catalogue_File_Saver::~Catalogue_File_Saver() {
  if (timer_ >= 0) loop().cancel_timer(timer_);
}

Catalogue_File_Saver& Catalogue_File_Saver::instance() {
  static Catalogue_File_Saver saver(live_seedfile_list(), SeedFileList::catalogue_file,
                                    ACE_Time_Value(default_delay_seconds));
  return saver;
}

proactor::Proactor& Catalogue_File_Saver::loop() const {
  return proactor() != nullptr ? *proactor() : *proactor::Proactor::instance();
}

void Catalogue_File_Saver::request() {
  pending_ = true;
  if (timer_ < 0) timer_ = loop().schedule_timer(*this, nullptr, delay_);
}

bool Catalogue_File_Saver::flush() {
  if (timer_ >= 0) {
    loop().cancel_timer(timer_);
    timer_ = -1;
  }
  return !pending_ || save();
}

void Catalogue_File_Saver::handle_time_out(const ACE_Time_Value&, const void*) {
  timer_ = -1;
  if (pending_) save();
}

bool Catalogue_File_Saver::save() {
  pending_ = !list_.save_seedfilelist_to_file(file_name_);
  return !pending_;
}
