/*
 * Copies the policy settings from the main configuration once, during construction, so the
 * configuration must be loaded before an object is built. A setting whose text is not a decimal
 * integer in the int range keeps the default given here. The speed-up switch is on for any number
 * but 0.
 */
#include "tessera/core/service/common_upload_policy.h"

#include "tessera/core/seed_host_app.h"

CommonUploadPolicy::CommonUploadPolicy(const SeedHostApp& app)
    : max_connections_(app.get_int("seedhost.upload.policy.max.connections", 4000)),
      p2p50_max_upload_percent_(app.get_int("seedhost.upload.policy.p2p50.max.upload.percent", 90)),
      p2p40_max_upload_percent_(app.get_int("seedhost.upload.policy.p2p40.max.upload.percent", 80)),
      little_file_ubound_kb_(app.get_int("seedhost.little.file.ubound.kb", 2048)),
      small_file_ubound_kb_(app.get_int("seedhost.small.file.ubound.kb", 5120)),
      medium_file_ubound_kb_(app.get_int("seedhost.medium.file.ubound.kb", 15360)),
      big_file_lbound_mb_(app.get_int("seedhost.big.file.lbound.mb", 50)),
      nat2nonat_percent_(app.get_int("seedhost.upload.policy.nat2nonat.percent", 80)),
      p2p_old2new_percent_(app.get_int("seedhost.upload.policy.p2p.old2new.percent", 70)),
      speedup_mode_enabled_(app.get_int("seedhost.upload.policy.speedup.mode.enabled", 1) != 0) {}
