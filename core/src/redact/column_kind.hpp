#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "redact/detectors.hpp"
#include "text/unicode.hpp"

// Which kind of personal data a column holds, judged from its name and a sample of its values, and whether a
// name alone suggests personal data under the GDPR or the HIPAA Privacy Rule. Pure computation over texts.
namespace zarnu::redact {

// Column names compare by their lowered letters and digits only ("Date of Birth" is "dateofbirth").
using text::normalise;

// The word tables, each matched as a substring of the normalised name, so "filename" holds "name".
inline constexpr std::array<std::string_view, 8> BIRTH_DATE_WORDS = {
    "dob", "dateofbirth", "birthdate", "birthday", "birthdt", "datenaissance", "geburtsdatum", "born"};
inline constexpr std::array<std::string_view, 6> HEALTH_DATE_WORDS = {
    "admission", "admitted", "admit", "discharge", "discharged", "dateofservice"};
inline constexpr std::array<std::string_view, 18> NAME_WORDS = {
    "name",         "fullname",    "firstname",  "lastname",    "surname",       "givenname",
    "familyname",   "customername", "clientname", "employeename", "contactname", "accountholder",
    "patient",      "patientname", "physician",  "doctor",      "personname",    "person"};
inline constexpr std::array<std::string_view, 40> NON_PERSON_WORDS = {
    "product", "item",   "brand",     "company", "organisation", "organization", "org",     "supplier",
    "vendor",  "manufacturer", "category", "model", "service",   "project",      "event",   "department",
    "team",    "store",  "site",      "file",    "sheet",        "table",        "column",  "field",
    "report",  "currency", "country", "city",    "region",       "warehouse",    "machine", "server",
    "host",    "domain", "tag",       "label",   "status",       "type",         "class",   "group"};
inline constexpr std::array<std::string_view, 42> GDPR_WORDS = {
    "name",   "fullname", "firstname",   "lastname", "surname",  "givenname", "familyname", "personname",
    "person", "customer", "client",      "contact",  "accountholder", "email", "mail",      "phone",
    "mobile", "tel",      "cell",        "dob",      "birth",    "dateofbirth", "birthday", "address",
    "street", "city",     "postal",      "zip",      "postcode", "iban",      "bank",       "account",
    "card",   "credit",   "ssn",         "passport", "taxid",    "nationalid", "ip",        "ipaddress",
    "mac",    "macaddress"};
inline constexpr std::array<std::string_view, 66> HIPAA_WORDS = {
    "patient",     "patientname",   "physician",     "doctor",      "provider",    "name",        "fullname",
    "firstname",   "lastname",      "surname",       "personname",  "person",      "relative",    "guardian",
    "address",     "street",        "city",          "zip",         "postal",      "county",      "precinct",
    "dob",         "birth",         "admission",     "discharge",   "admit",       "death",       "servicedate",
    "visitdate",   "encounterdate", "ssn",           "social",      "mrn",         "medicalrecord", "chartnumber",
    "recordnum",   "patientid",     "ptid",          "subjectid",   "healthplan",  "policy",      "insuranceid",
    "beneficiary", "memberid",      "subscriber",    "billing",     "billingaccount", "accountnumber", "accountnum",
    "acct",        "phone",         "mobile",        "tel",         "cell",        "fax",         "email",
    "mail",        "ip",            "ipaddress",     "mac",         "deviceid",    "serialnum",   "udid",
    "imei",        "vin",           "licenseplate"};

// A table with fewer words than its size would hold empty words, which every name contains.
template <std::size_t N>
constexpr bool lower_case_words(const std::array<std::string_view, N>& table) {
  for (const auto word : table) {
    if (word.empty()) return false;
    for (const char c : word) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}
static_assert(lower_case_words(BIRTH_DATE_WORDS) && lower_case_words(HEALTH_DATE_WORDS) &&
              lower_case_words(NAME_WORDS) && lower_case_words(NON_PERSON_WORDS) && lower_case_words(GDPR_WORDS) &&
              lower_case_words(HIPAA_WORDS));

bool is_gdpr_column(std::string_view name);
bool is_hipaa_column(std::string_view name);

// The kind a column holds, or none. A single e-mail address, social security number, IBAN or card number
// among the samples decides (in that order); any other kind needs 90% of the non-blank samples. Dates count
// only under a birth or health name, and names only where the column's name is not that of a thing.
std::optional<PiiKind> detect_named_column(std::string_view name, std::span<const std::string> samples);

}  // namespace zarnu::redact
