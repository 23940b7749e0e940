#!/usr/bin/python3
"""Generates the numbering resources of the client from libphonenumber's metadata.

Source: Debian's python3-phonenumbers package (libphonenumber metadata and geocoding
data). Run with the system Python:

    /usr/bin/python3 tools/gen-numbering/gen-numbering.py resources/numbering

Writes ZNTTelephoneNumbering.plist (one country record per geographic region) and
ZNTPhoneNumberLookup.plist (area codes with area names per country calling code).
CarrierPrefixes.plist and ZNTPhoneNumberReverseLookup.plist are maintained by hand.
The output is committed; CI does not run this script.
"""

import itertools
import os
import plistlib
import random
import re
import sys

import phonenumbers
from phonenumbers.geodata import GEOCODE_DATA
from phonenumbers.geodata.locale import LOCALE_DATA
from phonenumbers.phonemetadata import PhoneMetadata

SOURCE = "libphonenumber metadata %s (Debian package python3-phonenumbers)" % phonenumbers.__version__

# Country calling codes with area-code tables, and the language of the area names.
AREA_TABLES = {"49": "de", "43": "de", "41": "de", "44": "en", "1": "en"}
# Longest area code (without trunk prefix) per calling code; NANP area codes have three digits.
AREA_CODE_MAX = {"1": 3}
DEFAULT_AREA_CODE_MAX = 5
# A subscriber-length figure below this is a short-code artefact, not a local number length.
MIN_PLAUSIBLE_SUBSCRIBER_LENGTH = 6


def country_name(region, lang):
    names = LOCALE_DATA.get(region, {})
    name = names.get(lang, "")
    while name.startswith("*"):
        name = names.get(name[1:], "")
    return name


def access_code(pattern, preferred):
    """A concrete digit string for a prefix that the metadata gives as a pattern."""
    if preferred:
        return preferred.replace("~", "")
    if pattern is None:
        return None
    if re.fullmatch(r"\d+", pattern):
        return pattern
    for length in range(2, 6):
        for digits in itertools.product("0123456789", repeat=length):
            candidate = "".join(digits)
            if re.fullmatch(pattern, candidate):
                return candidate
    return None


def numbers_may_begin_with(meta, prefix):
    """Whether a national number of the region can itself begin with `prefix`.

    Tries every continuation of up to three digits after the prefix, each with a few fixed
    pseudo-random tails, for every possible length. National number patterns branch on their
    first digits, so a branch that admits the prefix is found this way.
    """
    desc = meta.general_desc
    pattern = re.compile("(?:%s)" % desc.national_number_pattern)
    lengths = set(desc.possible_length or ()) | set(desc.possible_length_local_only or ())
    tails = random.Random(1)
    for length in sorted(l for l in lengths if l > len(prefix)):
        rest = length - len(prefix)
        head = min(rest, 3)
        for digits in itertools.product("0123456789", repeat=head):
            for _ in range(3):
                tail = "".join(tails.choice("0123456789") for _ in range(rest - head))
                if pattern.fullmatch(prefix + "".join(digits) + tail):
                    return True
    return False


def country_records():
    records = []
    for code in sorted(phonenumbers.COUNTRY_CODE_TO_REGION_CODE):
        for region in phonenumbers.COUNTRY_CODE_TO_REGION_CODE[code]:
            if region == "001":  # non-geographic services (800, 870, ...) have no dialling rules of their own
                continue
            meta = PhoneMetadata.metadata_for_region(region)
            if meta is None:
                continue
            record = {
                "ZNTTNTwoLetterCountryCodeKey": region,
                "ZNTTNCountryCodeKey": str(code),
                "ZNTTNCountryKey": country_name(region, "en"),
                "displayName": country_name(region, "en"),
            }
            intl = access_code(meta.international_prefix, meta.preferred_international_prefix)
            if intl:
                record["ZNTTNInternationalAccessCodeKey"] = intl
            if meta.national_prefix:
                trunk = meta.national_prefix.replace("~", "")
                record["ZNTTNNationalAccessCodeKey"] = trunk
                # Where no number begins with the trunk prefix, "+49 (0)40 ..." can drop it.
                if numbers_may_begin_with(meta, trunk):
                    record["ZNTTNNationalAccessCodeBeginsNumbersKey"] = True
            local = meta.general_desc.possible_length_local_only if meta.general_desc else ()
            longest_local = max(local) if local else 0
            if longest_local >= MIN_PLAUSIBLE_SUBSCRIBER_LENGTH:
                record["ZNTTNMaximumSubscriberNumberLengthKey"] = longest_local
            # Area codes can be left out within the area only where local dialling exists.
            record["ZNTTNDialingPlan"] = 1 if local else 2
            records.append(record)
    return records


def collapse(table):
    """Folds ranges that the data splits by the first subscriber digits back into their area code."""
    changed = True
    while changed:
        changed = False
        for prefix in sorted({k[:-1] for k in table if len(k) > 1}):
            if prefix in table:
                continue
            children = [k for k in table if k.startswith(prefix)]
            names = {table[k] for k in children}
            if len(children) >= 5 and len(names) == 1 and all(len(k) == len(prefix) + 1 for k in children):
                name = names.pop()
                for k in children:
                    del table[k]
                table[prefix] = name
                changed = True
    return table


def area_tables():
    tables = {}
    for code, lang in AREA_TABLES.items():
        longest = AREA_CODE_MAX.get(code, DEFAULT_AREA_CODE_MAX)
        regions = phonenumbers.COUNTRY_CODE_TO_REGION_CODE[int(code)]
        country_names = {country_name(r, lang) for r in regions} | {country_name(r, "en") for r in regions}
        raw = {}
        for key, names in GEOCODE_DATA.items():
            if not key.startswith(code):
                continue
            area = key[len(code):]
            name = names.get(lang) or names.get("en")
            if not name or name in country_names or not 1 <= len(area) <= longest:
                continue
            raw[area] = name
        table = collapse(raw)
        # A longer key below a known area code splits that area's subscriber range: keep the area code.
        tables[code] = {a: n for a, n in table.items()
                        if not any(a[:i] in table for i in range(1, len(a)))}
    return tables


def write(path, value):
    data = plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=True)
    head, rest = data.split(b"<plist", 1)
    comment = ("<!-- Generated by tools/gen-numbering/gen-numbering.py from %s. -->\n" % SOURCE).encode()
    with open(path, "wb") as f:
        f.write(head + comment + b"<plist" + rest)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/numbering"
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "ZNTTelephoneNumbering.plist"), country_records())
    write(os.path.join(out, "ZNTPhoneNumberLookup.plist"), area_tables())


if __name__ == "__main__":
    main()
