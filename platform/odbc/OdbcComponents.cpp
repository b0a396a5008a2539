#include "platform/odbc/OdbcComponents.h"

#include "platform/component/CreateObject.h"
#include "platform/odbc/ConnectionBuilderDialog.h"
#include "platform/odbc/OdbcConnection.h"

#include <QApplication>

namespace {

class OdbcDataLinks : public ado::DataLinks {
public:
    explicit OdbcDataLinks(OdbcCatalog catalog) : m_catalog(std::move(catalog)) {}

    QString PromptNew() override {
        ConnectionBuilderDialog dialog(m_catalog, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.connectionString();
    }

private:
    OdbcCatalog m_catalog;
};

} // namespace

void RegisterOdbcComponents() {
    RegisterComponent(QStringLiteral("ADODB.Connection"),
                      []() -> ComponentPtr { return OdbcConnection::create(); });
    RegisterComponent(QStringLiteral("DataLinks"), []() -> ComponentPtr {
        auto catalog = OdbcCatalog::read();
        if (!catalog)
            return nullptr;
        return std::make_shared<OdbcDataLinks>(std::move(*catalog));
    });
}
