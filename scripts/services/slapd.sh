# Sourced by scripts/test-session (and by bench/lookup's runner): a private OpenLDAP slapd on
# loopback for the company-directory tests, with its own slapd.conf and database folder below
# the test work folder, a small inetOrgPerson tree loaded with slapadd, and TLS from a test CA
# made here (StartTLS on the ldap:// port, TLS at once on the ldaps:// port). A second CA that
# signed nothing lets tests check that an untrusted server certificate is refused.
# Exports ORVANTI_TEST_LDAP_* for the tests; without slapd installed it says so and skips.
if ! command -v slapd >/dev/null 2>&1 && [ ! -x /usr/sbin/slapd ]; then
  echo "test: slapd is not installed; the company-directory tests skip" >&2
  return 0
fi
slapd_bin=$(command -v slapd || echo /usr/sbin/slapd)
slapd_dir="$ORVANTI_TEST_WORK/slapd"
mkdir -p "$slapd_dir/db" "$slapd_dir/tls"
slapd_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
slapd_tls_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
slapd_base="dc=example,dc=test"
slapd_admin="cn=admin,$slapd_base"
slapd_admin_password=directory-test-pw

# The test CA, the server's certificate for "localhost" and 127.0.0.1, and an unrelated CA.
(
  cd "$slapd_dir/tls" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvanti Test Directory CA" \
    -keyout ca.key -out ca.pem
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvanti Untrusted CA" \
    -keyout other-ca.key -out other-ca.pem
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
  chmod 644 server.key
) >"$slapd_dir/tls.log" 2>&1 || { echo "test: the directory's test CA failed" >&2; cat "$slapd_dir/tls.log" >&2; return 1; }

slapd_password_hash=$(/usr/sbin/slappasswd -s "$slapd_admin_password")
cat >"$slapd_dir/slapd.conf" <<CONF
# Test directory for the company-directory tests; loopback only.
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $slapd_dir/slapd.pid
TLSCACertificateFile $slapd_dir/tls/ca.pem
TLSCertificateFile $slapd_dir/tls/server.pem
TLSCertificateKeyFile $slapd_dir/tls/server.key
sizelimit 500
# Like permissive servers: a DN without a password binds as anonymous ("unauthenticated bind").
allow bind_anon_dn
database mdb
maxsize 16777216
suffix "$slapd_base"
rootdn "$slapd_admin"
rootpw $slapd_password_hash
directory $slapd_dir/db
index objectClass eq
index cn,sn,o pres,eq,sub
index telephoneNumber,mobile,homePhone eq
access to attrs=userPassword by self write by anonymous auth by * none
access to * by * read
CONF

# Numbers are written as people write them: telephoneNumberMatch ignores spaces and hyphens.
cat >"$slapd_dir/tree.ldif" <<LDIF
dn: $slapd_base
objectClass: dcObject
objectClass: organization
dc: example
o: Example Test

dn: ou=people,$slapd_base
objectClass: organizationalUnit
ou: people

dn: cn=Erika Mustermann,ou=people,$slapd_base
objectClass: inetOrgPerson
cn: Erika Mustermann
sn: Mustermann
givenName: Erika
o: Beispiel GmbH
telephoneNumber: +49 89 1234-567
mobile: +49 171 5550123

dn: cn=Max Mustermann,ou=people,$slapd_base
objectClass: inetOrgPerson
cn: Max Mustermann
sn: Mustermann
givenName: Max
o: Beispiel GmbH
telephoneNumber: 089 1234-568

dn: cn=Anna *)(Stern,ou=people,$slapd_base
objectClass: inetOrgPerson
cn: Anna *)(Stern
sn: Stern
o: Sternwarte
homePhone: +49 30 555 0199

dn: cn=Zoe Weber,ou=people,$slapd_base
objectClass: inetOrgPerson
cn: Zoe Weber
sn: Weber
o: Weber und Söhne
facsimileTelephoneNumber: +49 40 555-0142
LDIF
# More people of one company than a question may bring back (the client's size limit is 50).
for n in $(seq 100 179); do
  printf '\ndn: cn=Mass Person %s,ou=people,%s\nobjectClass: inetOrgPerson\ncn: Mass Person %s\nsn: Person\no: Massenfirma\ntelephoneNumber: +49 30 7000 %s\n' \
    "$n" "$slapd_base" "$n" "$n"
done >>"$slapd_dir/tree.ldif"
/usr/sbin/slapadd -f "$slapd_dir/slapd.conf" -l "$slapd_dir/tree.ldif" >"$slapd_dir/slapadd.log" 2>&1 \
  || { echo "test: slapadd failed" >&2; cat "$slapd_dir/slapadd.log" >&2; return 1; }

# -d 0 keeps it in the foreground (stopped by PID); no -u/-g: it runs as whoever runs the tests.
start_bg slapd "$slapd_dir/slapd.log" "$slapd_bin" -d 0 -f "$slapd_dir/slapd.conf" \
  -h "ldap://127.0.0.1:$slapd_port/ ldaps://127.0.0.1:$slapd_tls_port/"
export ORVANTI_TEST_LDAP_URI="ldap://127.0.0.1:$slapd_port"
# An address, not "localhost": libldap checks the certificate against the reverse-resolved name
# of "localhost" (the machine's own name), which the test certificate does not carry.
export ORVANTI_TEST_LDAPS_URI="ldaps://127.0.0.1:$slapd_tls_port"
export ORVANTI_TEST_LDAP_BASE="$slapd_base"
export ORVANTI_TEST_LDAP_BIND_DN="$slapd_admin" ORVANTI_TEST_LDAP_PASSWORD="$slapd_admin_password"
export ORVANTI_TEST_LDAP_CA="$slapd_dir/tls/ca.pem" ORVANTI_TEST_LDAP_OTHER_CA="$slapd_dir/tls/other-ca.pem"
wait_for 20 ldapsearch -x -H "$ORVANTI_TEST_LDAP_URI" -b "$slapd_base" -s base -LLL dn \
  || { echo "test: slapd did not come up" >&2; cat "$slapd_dir/slapd.log" >&2; return 1; }
