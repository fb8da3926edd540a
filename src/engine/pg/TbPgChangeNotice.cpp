// Change notices of a table on the server: the trigger `kivdb` makes with the table, and the
// listener the program waits on (LISTEN on a connection of its own).
#include "engine/pg/TbPg.h"

#include "engine/TbBackend.h"
#include "engine/TbEngine.h"

#include <libpq-fe.h>

namespace tbpg {

QStringList ChangeNoticeTriggerSql(const TtbTableDef &def, const QString &schema) {
  using tbengine::QuotedName;
  // One notice per statement, sent when its transaction commits; the channel is the table's name.
  return {"CREATE OR REPLACE FUNCTION " + QuotedName(schema) +
              ".kiv_notify_change() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN PERFORM pg_notify(TG_TABLE_NAME, ''); RETURN NULL; END $$",
          QString("CREATE OR REPLACE TRIGGER kiv_notify_change AFTER INSERT OR UPDATE ON %1 "
                  "FOR EACH STATEMENT EXECUTE FUNCTION %2.kiv_notify_change()")
              .arg(QualifiedName(schema, def.TableName), QuotedName(schema))};
}

}  // namespace tbpg

struct TtbChangeListener::TImpl {
  QString Connection, Table;
  std::unique_ptr<tbpg::Connection> Conn;
  bool Notifying = false;
};

TtbChangeListener::TtbChangeListener(const QString &connection, const QString &tableName)
    : F(std::make_unique<TImpl>()) {
  F->Connection = connection;
  F->Table = tableName;
  Connect();
}

TtbChangeListener::~TtbChangeListener() = default;

void TtbChangeListener::Connect() {
  F->Conn.reset();
  auto conn = std::make_unique<tbpg::Connection>(F->Connection);
  const QString where = QString("%1, table %2").arg(conn->Server(), F->Table);
  const tbpg::Result trigger = conn->ExecParams(
      "SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE t.tgname = 'kiv_notify_change' AND c.relname = $1 AND n.nspname = 'public'",
      {F->Table}, "Looking for the change notice", where);
  F->Notifying = trigger.Text(0, 0).toInt() > 0;
  conn->Exec("LISTEN " + tbengine::QuotedName(F->Table), "Listening for changes", where);
  F->Conn = std::move(conn);
}

bool TtbChangeListener::Notifying() const { return F->Notifying; }

int TtbChangeListener::Socket() const { return F->Conn ? PQsocket(F->Conn->Handle()) : -1; }

bool TtbChangeListener::TakeChanges() {
  if (!F->Conn || F->Conn->Broken()) {
    Connect();    // raises while the server cannot be reached
    return true;  // what changed meanwhile was not heard
  }
  pg_conn *handle = F->Conn->Handle();
  if (!PQconsumeInput(handle)) {
    Connect();
    return true;
  }
  bool changed = false;
  while (PGnotify *notice = PQnotifies(handle)) {
    changed = true;
    PQfreemem(notice);
  }
  return changed;
}
