/*
 * Builds the category list from the .cat files of a resource directory and serves it to views. The
 * constructor registers the QSharedPointer<Category> metatype and its converter to text once per
 * process, then load() reads the files in case-insensitive name order. Each valid file becomes a
 * Category whose icon is rendered at 128 x 128. data() hands out the whole shared category under
 * the display role of column 0, which the category delegate draws, and the pixmap under the
 * decoration role.
 */
#include "karaoke/app/models/CategoryModel.h"

#include <QDebug>
#include <QFile>
#include <QIcon>

CategoryModel::CategoryModel()
    : dir(QStringLiteral(":/text/categories"))
{
    // The static initialiser runs the registration only for the first model made, however many
    // models are constructed.
    static const int registered = [] {
        qRegisterMetaType<QSharedPointer<Category>>("QSharedPointer<Category>");
        // A row's text is the category's name.
        QMetaType::registerConverter<QSharedPointer<Category>, QString>(
            [](const QSharedPointer<Category> &category) { return category ? category->name : QString(); });
        return 0;
    }();
    Q_UNUSED(registered);
    load();
}

CategoryModel::~CategoryModel() = default;

void CategoryModel::load()
{
    if (!dir.exists())
        qWarning() << "No category dir found";
    // The reset brackets both the clearing and the refilling, so attached views drop their rows
    // and read the new list afterwards.
    beginResetModel();
    categories.clear();
    const QStringList files = dir.entryList({QStringLiteral("*.cat")},
                                            QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files) {
        QFile in(dir.filePath(file));
        QString text;
        if (in.open(QIODevice::ReadOnly | QIODevice::Text))
            text = QString::fromUtf8(in.readAll());
        // Empty pieces are dropped, so two adjacent "###" add no section. A file that fails to
        // open yields empty text and zero sections, and is skipped with the warning below.
        const QStringList sections = text.trimmed().split(QStringLiteral("###"), Qt::SkipEmptyParts);
        if (sections.size() != 4) {
            qWarning().nospace() << "Incorrect section count for " << file << " (" << sections.size()
                                 << " should be 4), skipping...";
            continue;
        }
        const QString name = sections.at(0).trimmed();
        const QString description = sections.at(1).trimmed();
        const QString query = sections.at(2).trimmed();
        const QString iconPath = sections.at(3).trimmed();
        // Paths starting with ":/" are resources used as written; any other path is relative to
        // the category directory, e.g. "pop.png" becomes ":/text/categories/pop.png".
        const QString resolved = iconPath.startsWith(QLatin1String(":/")) ? iconPath : dir.filePath(iconPath);
        // A path that loads no image gives a null pixmap, which the check below turns into a skip.
        const QPixmap icon = QIcon(resolved).pixmap(QSize(128, 128), QIcon::Normal, QIcon::Off);
        if (name.isEmpty()) {
            qWarning().noquote() << "No name spcified for " + file + ", skipping...";
            continue;
        }
        if (description.isEmpty()) {
            qWarning().noquote() << "No description spcified for " + file + ", skipping...";
            continue;
        }
        if (query.isEmpty()) {
            qWarning().noquote() << "No query spcified for " + file + ", skipping...";
            continue;
        }
        if (iconPath.isEmpty()) {
            qWarning().noquote() << "No iconPath spcified for " + file + ", skipping...";
            continue;
        }
        if (icon.isNull()) {
            qWarning().noquote() << "Icon path '" + iconPath + "' invalid for " + file + ", skipping...";
            continue;
        }
        auto category = QSharedPointer<Category>::create();
        category->name = name;
        category->description = description;
        category->query = query;
        category->iconPath = iconPath;
        category->icon = icon;
        categories.append(category);
    }
    endResetModel();
}

int CategoryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(categories.size());
}

int CategoryModel::columnCount(const QModelIndex &parent) const
{
    // Two columns match the two horizontal headers, but data() fills the display role only in
    // column 0; the decoration comes in any column.
    return parent.isValid() ? 0 : 2;
}

QVariant CategoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= categories.size())
        return {};
    const QSharedPointer<Category> &category = categories.at(index.row());
    if (role == Qt::DisplayRole && index.column() == 0)
        return QVariant::fromValue(category);
    if (role == Qt::DecorationRole)
        return category->icon;
    return {};
}

QVariant CategoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section % 2 == 0 ? QStringLiteral("Cover") : QStringLiteral("Title");
    return QStringLiteral("%1").arg(section + 1);
}

Qt::ItemFlags CategoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractListModel::flags(index);
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
