// The time-zone calculator on a site whose QEL tables are on a PostgreSQL server: it is made when
// processing starts, before the data module connects its databases, so it must find
// TimeZoneMaster on the server by itself.
#include "autoupdate/ZTznCalc.h"
#include "common/TimeZoneMasterFixture.h"

#include "TableStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(TimeZonesOnServer, TheCalculatorReadsTimeZoneMasterFromTheServerItNames) {
  enginetest::TableStore store(enginetest::Backend::Postgres);
  const QString qel = store.Dir().Path();
  {
    TtbDatabase writer(nullptr, "QEL");
    store.Bind(writer);
    testsupport::WriteTimeZoneMaster(qel, {{5, "-", 5, 0, "Y"}});
  }
  TzTimeZoneCalc calc(true, qel, 1, store.Server());
  EXPECT_TRUE(calc.IsDispatchTznIdOk(5)) << calc.ErrorMsg().toStdString();
  EXPECT_FALSE(calc.TznIdExist(6));
  EXPECT_FALSE(QFileInfo::exists(qel + "TznMast.dat"));  // no file looked for or made in the folder
}

}  // namespace
