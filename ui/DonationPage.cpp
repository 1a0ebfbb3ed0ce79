#include "DonationPage.h"

#include <QUrl>

#ifndef VANTREL_DONATION_ACCOUNT
#error "the build defines VANTREL_DONATION_ACCOUNT, empty when it names no account"
#endif

QString BuiltDonationAccount() { return QString::fromUtf8(VANTREL_DONATION_ACCOUNT); }

QString DonationAddress(const QString& account) {
    return QStringLiteral("https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=") +
           QString::fromLatin1(QUrl::toPercentEncoding(account, "@")) +
           QStringLiteral("&lc=AU&currency_code=AUD&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%3aNonHosted");
}
