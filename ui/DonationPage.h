#pragma once

#include <QString>

// The donation page's receiving account as the build named it (the CMake
// cache variable VANTREL_DONATION_ACCOUNT); empty when the build named none.
QString BuiltDonationAccount();

// The PayPal donation page for `account`, spelled exactly as sent. The
// account is percent-encoded, apart from the "@" of an e-mail address.
QString DonationAddress(const QString& account);
