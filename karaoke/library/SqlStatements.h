#pragma once

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Named SQL statements of the karaoke database, by key.
const QMap<QString, QString> &sqlStatements();
// Keys of the schema statements, run in key order.
const QMap<QString, QString> &sqlCreateStatements();
const QMap<QString, QString> &sqlDropStatements();

// Prepares `query`; empty on success, else the error text (also logged).
QString prepareQuery(QSqlQuery &query, const QString &sql);
// Binds every parameter (a missing leading ':' is added), executes and returns one map per row.
// Placeholders that no parameter names read as NULL. An empty list on failure (logged).
QVariantList runQuery(QSqlQuery &query, const QVariantMap &parameters = {});
// Binds the parameters (unnamed placeholders NULL) and runs the query; false, logged, on failure.
bool execQuery(QSqlQuery &query, const QVariantMap &parameters = {});
void logSqlError(const QSqlError &error);
