// Whether two configurations hold the same sections and values, compared in both directions.
#pragma once

#include <ace/Configuration.h>

bool same_configuration(ACE_Configuration& a, ACE_Configuration& b);
