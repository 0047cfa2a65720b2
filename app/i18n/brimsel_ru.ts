<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>Shell</name>
    <message><source>Starting the Brimsel service...</source><translation>Запускаем службу Brimsel...</translation></message>
    <message><source>The Brimsel service is not responding</source><translation>Служба Brimsel не отвечает</translation></message>
    <message><source>Retry</source><translation>Повторить</translation></message>
</context>
<context>
    <name>MaterialRoot</name>
    <message><source>Error: </source><translation>Ошибка: </translation></message>
</context>
<context>
    <name>MobileShell</name>
    <message><source>Files</source><translation>Файлы</translation></message>
    <message><source>Sync</source><translation>Синхронизация</translation></message>
    <message><source>Settings</source><translation>Настройки</translation></message>
</context>
<context>
    <name>FilesPage</name>
    <message><source>Files</source><translation>Файлы</translation></message>
</context>
<context>
    <name>SyncPage</name>
    <message><source>Sync</source><translation>Синхронизация</translation></message>
</context>
<context>
    <name>AccountPage</name>
    <message><source>Settings</source><translation>Настройки</translation></message>
</context>
<context>
    <name>LoginPage</name>
    <message><source>Server address</source><translation>Адрес сервера</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Sign in</source><translation>Войти</translation></message>
</context>
</TS>
