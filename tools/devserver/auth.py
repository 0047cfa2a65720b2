"""Sign-in: the token endpoint and its grants, sessions, devices, the bearer
check of every authenticated route, and the users themselves.

Tokens are opaque texts from the seeded counter.  A sign-in opens a session;
every refresh of that session spends its refresh token and hands out a new
pair.  A refresh token presented a second time ends the whole session, so a
stolen token and the one who refreshed before it both lose it.
"""

import base64
import datetime
import hashlib
import re
import urllib.parse

from wire import ApiError, Response, body_object, json_response, no_content, text_field

CLIENT_ID = "izrrzbi-nts"
PAIR_CODE_PREFIX = "bmpc"
PLATFORMS = ("macos", "windows", "linux", "ios", "android", "aurora")
DEVICE_STATUSES = ("active", "revoked", "wipe_pending", "wiped")
ACCESS_PREFIX = "bmat_"  # in front of every access token
REFRESH_PREFIX = "bmrt_"  # in front of every refresh token
MFA_ATTEMPTS = 5
_VERIFIER = re.compile(r"[A-Za-z0-9._~-]{43,128}")


def b64url(data):
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


def pkce_challenge(verifier):
    return b64url(hashlib.sha256(verifier.encode("ascii")).digest())


class AuthState:
    def __init__(self, model):
        self.model = model
        self.users = {}  # user_id -> user
        self.sessions = {}  # session_id -> session
        self.access = {}  # access token -> {session_id, expires_at}
        self.refresh = {}  # refresh token -> {session_id, used, expires_at}
        self.devices = {}  # device_id -> device
        self.challenges = {}  # mfa challenge -> {user_id, expires_at, attempts, request}
        self.pair_codes = {}  # code -> {user_id, expires_at, used}
        self.device_codes = {}  # device_code -> {...}
        self.auth_codes = {}  # authorization code -> {...}
        self.login_requests = {}  # id -> {...}
        self.cache_generation = {}  # user_id -> n
        self.authorize_login = None  # whom auth/authorize signs in; None: the first user
        self.authorize_error = None  # when set, auth/authorize refuses with this error code
        self.counters = {"grants": {}, "issued": {}, "refused": {}, "refresh_reused": 0}

    # -- users -----------------------------------------------------------
    def add_user(self, login, password, display_name=None, email=None, tenant=None, mfa=False,
                 mfa_code="123456", department=None):
        user_id = self.model.new_id("user")
        self.users[user_id] = {
            "user_id": user_id, "login": login, "password": password,
            "display_name": display_name if display_name is not None else login,
            "email": email if email is not None else "%s@example.test" % login,
            "tenant": tenant, "mfa": bool(mfa), "mfa_code": mfa_code, "department": department,
            "disabled": False,
        }
        self.cache_generation[user_id] = 1
        return self.users[user_id]

    def by_login(self, login):
        for user in self.users.values():
            if user["login"] == login:
                return user
        return None

    def first_user(self):
        return next(iter(self.users.values()), None)

    def me(self, user, base):
        photo = None
        if user["user_id"] in self.model.images["avatars"]:
            photo = "%s/avatars/%s" % (base, user["user_id"])
        return {"user_id": user["user_id"], "login": user["login"], "display_name": user["display_name"],
                "email": user["email"], "tenant": user["tenant"], "has_2fa": user["mfa"], "avatar_url": photo}

    def person(self, user_id):
        """The short form of a user inside other records."""
        user = self.users.get(user_id)
        if user is None:
            return {"user_id": user_id, "display_name": None}
        return {"user_id": user_id, "login": user["login"], "display_name": user["display_name"]}

    def cache_key(self, user_id):
        seed = "cache-key:%s:%d" % (user_id, self.cache_generation.get(user_id, 1))
        return b64url(hashlib.sha256(seed.encode("utf-8")).digest())

    def rotate_cache_key(self, user_id=None):
        for uid in ([user_id] if user_id else list(self.users)):
            self.cache_generation[uid] = self.cache_generation.get(uid, 1) + 1

    # -- tokens ----------------------------------------------------------
    def _later(self, seconds):
        return self.model.now() + datetime.timedelta(seconds=seconds)

    def open_session(self, user, request):
        session_id = self.model.new_id("sess")
        self.sessions[session_id] = {
            "session_id": session_id, "user_id": user["user_id"], "device_id": None, "revoked": False,
            "device_name": request.get("device_name"), "device_kind": request.get("device_kind"),
            "tenant": request.get("tenant"),
        }
        return self.sessions[session_id]

    def issue(self, session, grant):
        """A new token pair for the session: the token answer."""
        settings = self.model.settings
        # The token texts begin with the prefixes the client's redaction knows.
        access = ACCESS_PREFIX + self.model.new_id("at")
        refresh = REFRESH_PREFIX + self.model.new_id("rt")
        self.access[access] = {"session_id": session["session_id"],
                               "expires_at": self._later(settings["token_lifetime_s"])}
        self.refresh[refresh] = {"session_id": session["session_id"], "used": False,
                                 "expires_at": self._later(settings["refresh_lifetime_s"])}
        issued = self.counters["issued"]
        issued[grant] = issued.get(grant, 0) + 1
        user = self.users[session["user_id"]]
        answer = {"access_token": access, "refresh_token": refresh, "token_type": "Bearer",
                  "expires_in": settings["token_lifetime_s"], "cache_key": self.cache_key(user["user_id"])}
        tenant = user["tenant"] or session.get("tenant")
        if tenant:
            answer["tenant"] = tenant
        return answer

    def end_session(self, session_id):
        session = self.sessions.get(session_id)
        if session is not None:
            session["revoked"] = True

    def expire_all(self):
        now = self.model.now()
        for record in self.access.values():
            record["expires_at"] = min(record["expires_at"], now)

    def refuse(self, status, code, message, **extra):
        refused = self.counters["refused"]
        refused[code] = refused.get(code, 0) + 1
        return ApiError(status, code, message, **extra)

    def device_check(self, device_id):
        device = self.devices.get(device_id) if device_id else None
        if device is None:
            return
        if device["status"] == "revoked":
            raise self.refuse(401, "device_revoked", "устройство отключено администратором", action="relogin")
        if device["status"] == "wiped":
            raise self.refuse(403, "device_wiped", "данные устройства стёрты", action="relogin")

    def authenticate(self, req):
        """The user and session of the request's bearer token, or ApiError."""
        header = req.header("authorization") or ""
        if not header.startswith("Bearer "):
            raise self.refuse(401, "unauthorized", "нужен вход: нет токена")
        record = self.access.get(header[len("Bearer "):])
        if record is None:
            raise self.refuse(401, "unauthorized", "токен не действителен")
        session = self.sessions[record["session_id"]]
        if session["revoked"]:
            raise self.refuse(401, "unauthorized", "сеанс завершён")
        self.device_check(session["device_id"])
        self.device_check(req.header("x-bm-device"))
        user = self.users.get(session["user_id"])
        if user is None or user["disabled"]:
            raise self.refuse(401, "account_disabled", "учётная запись отключена", action="contact_admin")
        if self.model.now() >= record["expires_at"]:
            raise self.refuse(401, "token_expired", "срок действия токена истёк")
        if session["device_id"] in self.devices:
            self.devices[session["device_id"]]["last_seen_at"] = self.model.now_text()
        return user, session


# -- the token endpoint ------------------------------------------------

def token(req, model):
    state = model.auth
    body = body_object(req)
    grant = body.get("grant_type")
    grants = state.counters["grants"]
    grants[str(grant)] = grants.get(str(grant), 0) + 1
    if body.get("client_id") != CLIENT_ID:
        raise state.refuse(401, "invalid_client", "неизвестный клиент")
    handler = GRANTS.get(grant)
    if handler is None:
        raise state.refuse(400, "unsupported_grant_type", "вид входа не поддерживается: %s" % grant)
    return json_response(handler(state, body))


def _password(state, body):
    login = text_field(body, "login")
    password = text_field(body, "password", allow_empty=True)
    user = state.by_login(login)
    if user is None or user["password"] != password:
        raise state.refuse(401, "invalid_credentials", "неверный логин или пароль")
    if user["disabled"]:
        raise state.refuse(401, "account_disabled", "учётная запись отключена", action="contact_admin")
    if user["mfa"]:
        challenge = state.model.new_id("mfa")
        # What the second step needs of this request; never the password.
        request = {k: body.get(k) for k in ("device_name", "device_kind", "tenant")}
        state.challenges[challenge] = {
            "user_id": user["user_id"], "attempts": 0, "request": request,
            "expires_at": state._later(state.model.settings["mfa_challenge_lifetime_s"])}
        return {"step": "mfa", "challenge": challenge, "channel": "totp", "hint": "код из приложения"}
    return state.issue(state.open_session(user, body), "password")


def _mfa(state, body):
    challenge_id = text_field(body, "challenge")
    code = text_field(body, "code", allow_empty=True)
    challenge = state.challenges.get(challenge_id)
    if challenge is None:
        raise state.refuse(400, "invalid_challenge", "второй шаг не начат или уже пройден")
    if state.model.now() >= challenge["expires_at"]:
        del state.challenges[challenge_id]
        raise state.refuse(400, "challenge_expired", "время второго шага истекло")
    user = state.users[challenge["user_id"]]
    if code != user["mfa_code"]:
        challenge["attempts"] += 1
        if challenge["attempts"] >= MFA_ATTEMPTS:
            del state.challenges[challenge_id]
        raise state.refuse(401, "invalid_code", "неверный код")
    del state.challenges[challenge_id]
    request = dict(challenge["request"])
    if body.get("device_name") is not None:
        request["device_name"] = body["device_name"]
    return state.issue(state.open_session(user, request), "mfa")


def _refresh(state, body):
    token_text = text_field(body, "refresh_token")
    record = state.refresh.get(token_text)
    if record is None:
        raise state.refuse(401, "invalid_grant", "токен обновления не действителен", action="relogin")
    session = state.sessions[record["session_id"]]
    if record["used"]:
        state.counters["refresh_reused"] += 1
        state.end_session(session["session_id"])
        raise state.refuse(401, "refresh_reused", "токен обновления уже использован; сеанс завершён",
                           action="relogin")
    if session["revoked"] or state.model.now() >= record["expires_at"]:
        raise state.refuse(401, "invalid_grant", "сеанс завершён", action="relogin")
    state.device_check(session["device_id"])
    record["used"] = True
    return state.issue(session, "refresh_token")


def _device_code(state, body):
    code = text_field(body, "device_code")
    record = state.device_codes.get(code)
    if record is None or record["status"] == "used":
        raise state.refuse(400, "invalid_grant", "код устройства не действителен")
    if state.model.now() >= record["expires_at"]:
        raise state.refuse(400, "expired_token", "код устройства истёк")
    if record["status"] == "denied":
        raise state.refuse(400, "access_denied", "вход отклонён")
    if record["status"] == "pending":
        raise state.refuse(400, "authorization_pending", "вход ещё не подтверждён")
    record["status"] = "used"
    user = state.users[record["user_id"]]
    return state.issue(state.open_session(user, record["request"]), "device_code")


def _authorization_code(state, body):
    code = text_field(body, "code")
    verifier = text_field(body, "code_verifier")
    redirect_uri = text_field(body, "redirect_uri")
    record = state.auth_codes.get(code)
    if record is None or record["used"] or state.model.now() >= record["expires_at"]:
        raise state.refuse(400, "invalid_grant", "код входа не действителен")
    record["used"] = True  # a code is spent by its first exchange, good or bad
    if redirect_uri != record["redirect_uri"]:
        raise state.refuse(400, "invalid_grant", "redirect_uri не совпадает с запросом входа")
    if not _VERIFIER.fullmatch(verifier) or pkce_challenge(verifier) != record["code_challenge"]:
        raise state.refuse(400, "invalid_grant", "code_verifier не подходит к code_challenge")
    user = state.users[record["user_id"]]
    return state.issue(state.open_session(user, record["request"]), "authorization_code")


def _pair_code(state, body):
    code = text_field(body, "code")
    record = state.pair_codes.get(code)
    if record is None or record["used"] or state.model.now() >= record["expires_at"]:
        raise state.refuse(400, "invalid_grant", "код подключения не действителен")
    record["used"] = True
    user = state.users[record["user_id"]]
    return state.issue(state.open_session(user, body), "pair_code")


GRANTS = {
    "password": _password,
    "mfa": _mfa,
    "refresh_token": _refresh,
    "device_code": _device_code,
    "authorization_code": _authorization_code,
    "pair_code": _pair_code,
}


def new_pair_code(state, user, lifetime_s=300):
    code = "%s%s" % (PAIR_CODE_PREFIX, state.model.new_id("pair").split("-")[1])
    state.pair_codes[code] = {"user_id": user["user_id"], "used": False, "expires_at": state._later(lifetime_s)}
    return code


# -- device code and browser sign-in -----------------------------------

def device_authorization(req, model):
    state = model.auth
    body = body_object(req)
    if body.get("client_id") != CLIENT_ID:
        raise state.refuse(401, "invalid_client", "неизвестный клиент")
    n = int(model.new_id("dc").split("-")[1])
    letters = "".join("BCDFGHJKLMNPQRSTVWXZ"[(n // 20 ** i) % 20] for i in range(4))
    user_code = "%s-%04d" % (letters, n % 10000)
    device_code = "dc-%06d-%s" % (n, b64url(hashlib.sha256(user_code.encode()).digest())[:16])
    settings = model.settings
    state.device_codes[device_code] = {
        "user_code": user_code, "status": "pending", "user_id": None,
        "request": {"device_name": body.get("device_name"), "tenant": body.get("tenant")},
        "expires_at": state._later(settings["device_code_lifetime_s"]),
    }
    verify = req.base_url + "/device"
    return json_response({
        "device_code": device_code, "user_code": user_code, "verification_uri": verify,
        "verification_uri_complete": verify + "?user_code=" + user_code,
        "expires_in": settings["device_code_lifetime_s"], "interval": settings["device_code_interval_s"],
    })


def decide_device_code(state, user_code, user, approve):
    for record in state.device_codes.values():
        if record["user_code"] == user_code and record["status"] == "pending":
            record["status"] = "approved" if approve else "denied"
            record["user_id"] = user["user_id"] if user else None
            return True
    return False


def authorize(req, model):
    """The sign-in page: signs in the chosen user at once, as a browser would
    after the user typed a password, and sends the browser back with a code."""
    state = model.auth
    q = dict(req.query_pairs())
    if q.get("client_id") != CLIENT_ID:
        raise ApiError(400, "invalid_client", "неизвестный клиент")
    redirect_uri = q.get("redirect_uri") or ""
    target = urllib.parse.urlsplit(redirect_uri)
    if not target.scheme or not (target.netloc or target.path):
        raise ApiError(400, "invalid_request", "нет redirect_uri")
    if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge") or "") != 43:
        raise ApiError(400, "invalid_request", "нужен code_challenge по S256")
    if not q.get("state"):
        raise ApiError(400, "invalid_request", "нет state")
    back = {"state": q["state"]}
    user = state.by_login(state.authorize_login) if state.authorize_login else state.first_user()
    if state.authorize_error or user is None:
        back["error"] = state.authorize_error or "access_denied"
        back["error_description"] = "Вход отклонён"
    else:
        code = model.new_id("ac")
        state.auth_codes[code] = {
            "user_id": user["user_id"], "code_challenge": q["code_challenge"], "redirect_uri": redirect_uri,
            "used": False, "expires_at": state._later(600),
            "request": {"device_name": q.get("device_name"), "tenant": q.get("tenant")},
        }
        back = {"code": code, "state": q["state"]}
    joiner = "&" if target.query else ("" if redirect_uri.endswith("?") else "?")
    location = redirect_uri + joiner + urllib.parse.urlencode(back)
    return Response(302, b"", [("Location", location)])


def end_session(req, model):
    model.auth.end_session(req.session["session_id"])
    return no_content()


# -- the user and the device -------------------------------------------

def me(req, model):
    return json_response(model.auth.me(req.user, req.base_url))


def _device_info(body):
    if body.get("platform") not in PLATFORMS:
        raise ApiError(400, "bad_request", "platform: одно из %s" % ", ".join(PLATFORMS))
    info = {"platform": body["platform"]}
    for key in ("name", "app_version", "os_version"):
        info[key] = text_field(body, key, allow_empty=True)
    if body.get("install_id") is not None:
        info["install_id"] = text_field(body, "install_id", allow_empty=True)
    push = body.get("push")
    if push is not None:
        if not (isinstance(push, dict) and isinstance(push.get("provider"), str)
                and isinstance(push.get("token"), str)):
            raise ApiError(400, "bad_request", "push: объект с provider и token")
        info["push"] = {"provider": push["provider"], "token": push["token"]}
    return info


def device_record(device):
    return {k: v for k, v in device.items() if k != "user_id"}


def register_device(req, model):
    state = model.auth
    info = _device_info(body_object(req))
    device = None
    # The same installation signing in again keeps its device id.
    if info.get("install_id"):
        for known in state.devices.values():
            if (known["user_id"] == req.user["user_id"] and known.get("install_id") == info["install_id"]
                    and known["status"] == "active"):
                device = known
    if device is None:
        device_id = model.new_id("dev")
        device = {"device_id": device_id, "user_id": req.user["user_id"], "status": "active",
                  "registered_at": model.now_text()}
        state.devices[device_id] = device
    for key in ("install_id", "push"):
        device.pop(key, None)
    device.update(info)
    device["last_seen_at"] = model.now_text()
    req.session["device_id"] = device["device_id"]
    return json_response(device_record(device))


def own_device(req, model):
    device = model.auth.devices.get(req.session["device_id"] or req.header("x-bm-device") or "")
    if device is None or device["user_id"] != req.user["user_id"]:
        raise ApiError(404, "not_found", "устройство не зарегистрировано")
    return json_response(device_record(device))


# -- sign-ins started in a browser elsewhere ---------------------------

def new_login_request(state, user, ip=None, user_agent=None, lifetime_s=300):
    request_id = state.model.new_id("lr")
    state.login_requests[request_id] = {
        "id": request_id, "user_id": user["user_id"], "code": "%02d" % (int(request_id.split("-")[1]) % 100),
        "created_at": state.model.now_text(), "expires_at": state.model.now_text(lifetime_s),
        "ip": ip, "user_agent": user_agent, "status": "pending", "deadline": state._later(lifetime_s),
    }
    return state.login_requests[request_id]


def login_requests(req, model):
    now = model.now()
    items = [{k: r[k] for k in ("id", "code", "created_at", "expires_at", "ip", "user_agent")}
             for r in model.auth.login_requests.values()
             if r["user_id"] == req.user["user_id"] and r["status"] == "pending" and now < r["deadline"]]
    return json_response({"items": items})


def decide_login_request(req, model, request_id, decision):
    record = model.auth.login_requests.get(request_id)
    if record is None or record["user_id"] != req.user["user_id"]:
        raise ApiError(404, "not_found", "запрос входа не найден")
    if record["status"] != "pending" or model.now() >= record["deadline"]:
        raise ApiError(409, "already_decided", "запрос входа уже решён или истёк")
    record["status"] = "approved" if decision == "approve" else "denied"
    return no_content()


def approve_login_request(req, model, request_id):
    return decide_login_request(req, model, request_id, "approve")


def deny_login_request(req, model, request_id):
    return decide_login_request(req, model, request_id, "deny")
