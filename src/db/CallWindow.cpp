/*
 * Fills TCallTolerances from the program-wide globals, giving the eight values in the order the
 * struct declares its fields.
 */
#include "db/CallWindow.h"

#include "config/KivGlb.h"

TCallTolerances TCallTolerances::FromGlobals() {
  return {GlbInsEarlyBeforeStartTime,  GlbInsEarlyBeforeGraceTime,  GlbInsLateAfterstartTime,
          GlbInsLateAfterGraceTime,    GlbOutsEarlyBeforeEndTime,   GlbOutsEarlyBeforeGraceTime,
          GlbOutsLateAfterEndTime,     GlbOutsLateAfterGraceTime};
}
