"""Recomputes a saved certificate's fingerprint with nothing but the standard library.

The fingerprint is SHA-256 over the tag and the compact JSON of the certificate with its fingerprint blanked
and its attestation null. Usage: certificate_fingerprint.py CERTIFICATE.json
"""
import hashlib
import json
import sys

TAG = b"zarnu-fingerprint-v1:"

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    certificate = json.load(f)
certificate["certificate_fingerprint"] = ""
certificate["attestation"] = None
compact = json.dumps(certificate, ensure_ascii=False, separators=(",", ":"))
print(hashlib.sha256(TAG + compact.encode("utf-8")).hexdigest(), end="")
