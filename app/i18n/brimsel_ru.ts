<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>AccountPage</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>FilesPage</name>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message numerus="yes">
        <source>shared with %n person(s)</source>
        <translation>
            <numerusform>открыт %n получателю</numerusform>
            <numerusform>открыт %n получателям</numerusform>
            <numerusform>открыт %n получателям</numerusform>
        </translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Ярлык</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>Выбрано: %1</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Загрузить</translation>
    </message>
    <message>
        <source>Uploading %1 of %2…</source>
        <translation>Загружаем %1 из %2…</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>The server forbids downloading this file</source>
        <translation>Скачивание этого файла запрещено сервером</translation>
    </message>
    <message>
        <source>Download is forbidden by the label &quot;%1&quot;</source>
        <translation>Скачивание запрещено меткой «%1»</translation>
    </message>
    <message>
        <source>Downloading %1...</source>
        <translation>Скачиваем %1...</translation>
    </message>
    <message>
        <source>Could not open the file: %1</source>
        <translation>Не удалось открыть файл: %1</translation>
    </message>
    <message>
        <source>This section exists in the Brimsel web interface. It will appear in the app as soon as the server provides it.</source>
        <translation>Этот раздел есть в веб-интерфейсе Brimsel. В приложении он появится, как только сервер начнёт его отдавать.</translation>
    </message>
    <message>
        <source>Empty Trash</source>
        <translation>Очистить корзину</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Список</translation>
    </message>
    <message>
        <source>Icons</source>
        <translation>Значки</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Search drive</source>
        <translation>Поиск по диску</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Снять</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загружаем список...</translation>
    </message>
    <message>
        <source>Locations</source>
        <translation>Места</translation>
    </message>
    <message>
        <source>Not provided by the server yet</source>
        <translation>Сервер пока не отдаёт</translation>
    </message>
    <message>
        <source>Trash is empty</source>
        <translation>Корзина пуста</translation>
    </message>
    <message>
        <source>Nothing here yet</source>
        <translation>Здесь пока ничего нет</translation>
    </message>
    <message>
        <source>Folder is empty</source>
        <translation>Папка пуста</translation>
    </message>
    <message>
        <source>Upload files or photos, or create a folder: the &quot;Upload&quot; button</source>
        <translation>Загрузите файлы или фото, создайте папку: кнопка «Загрузить»</translation>
    </message>
    <message>
        <source>No connection to the server. Showing copies of Favorites on this device: you can open them but not edit.</source>
        <translation>Нет связи с сервером. Показаны копии «Избранного» на устройстве: открыть можно, изменить нельзя.</translation>
    </message>
    <message>
        <source>Search in folder</source>
        <translation>Поиск в папке</translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
</context>
<context>
    <name>FolderPicker</name>
    <message>
        <source>Copy &quot;%1&quot; to</source>
        <translation>Куда скопировать «%1»</translation>
    </message>
    <message>
        <source>Copy here</source>
        <translation>Копировать сюда</translation>
    </message>
    <message>
        <source>Move &quot;%1&quot; to</source>
        <translation>Куда переместить «%1»</translation>
    </message>
    <message>
        <source>Move here</source>
        <translation>Переместить сюда</translation>
    </message>
    <message>
        <source>Where to upload &quot;%1&quot;</source>
        <translation>Куда загрузить «%1»</translation>
    </message>
    <message>
        <source>Upload here</source>
        <translation>Загрузить сюда</translation>
    </message>
    <message>
        <source>Where to create a shortcut to &quot;%1&quot;</source>
        <translation>Где создать ярлык на «%1»</translation>
    </message>
    <message>
        <source>Create shortcut here</source>
        <translation>Создать ярлык здесь</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Обзор</translation>
    </message>
    <message>
        <source>The item is already in this folder</source>
        <translation>Объект уже лежит в этой папке</translation>
    </message>
    <message>
        <source>You cannot add to this folder: set by the owner or administrator</source>
        <translation>В эту папку нельзя добавлять: так решил владелец или администратор</translation>
    </message>
</context>
<context>
    <name>FolderPickerPage</name>
    <message>
        <source>No subfolders</source>
        <translation>Вложенных папок нет</translation>
    </message>
</context>
<context>
    <name>FormDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>L</name>
    <message>
        <source>Created</source>
        <translation>Создан</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Новая версия</translation>
    </message>
    <message>
        <source>Renamed</source>
        <translation>Переименован</translation>
    </message>
    <message>
        <source>Moved</source>
        <translation>Перемещён</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопирован</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Удалён</translation>
    </message>
    <message>
        <source>Restored</source>
        <translation>Восстановлен</translation>
    </message>
    <message>
        <source>Access granted</source>
        <translation>Открыт доступ</translation>
    </message>
    <message>
        <source>Access changed</source>
        <translation>Изменён доступ</translation>
    </message>
    <message>
        <source>Access revoked</source>
        <translation>Закрыт доступ</translation>
    </message>
    <message>
        <source>Link created</source>
        <translation>Создана ссылка</translation>
    </message>
    <message>
        <source>Link changed</source>
        <translation>Изменена ссылка</translation>
    </message>
    <message>
        <source>Link deleted</source>
        <translation>Удалена ссылка</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Действие</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 Б</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n объект</numerusform>
            <numerusform>%n объекта</numerusform>
            <numerusform>%n объектов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n item(s)?</source>
        <translation>
            <numerusform>Удалить %n объект?</numerusform>
            <numerusform>Удалить %n объекта?</numerusform>
            <numerusform>Удалить %n объектов?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to trash</source>
        <translation>
            <numerusform>%n объект в корзине</numerusform>
            <numerusform>%n объекта в корзине</numerusform>
            <numerusform>%n объектов в корзине</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to &quot;%1&quot;</source>
        <translation>
            <numerusform>Перемещён %n объект в «%1»</numerusform>
            <numerusform>Перемещено %n объекта в «%1»</numerusform>
            <numerusform>Перемещено %n объектов в «%1»</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) copied to &quot;%1&quot;</source>
        <translation>
            <numerusform>Скопирован %n объект в «%1»</numerusform>
            <numerusform>Скопировано %n объекта в «%1»</numerusform>
            <numerusform>Скопировано %n объектов в «%1»</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n link(s)</source>
        <translation>
            <numerusform>%n ссылка</numerusform>
            <numerusform>%n ссылки</numerusform>
            <numerusform>%n ссылок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n день</numerusform>
            <numerusform>%n дня</numerusform>
            <numerusform>%n дней</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n view(s)</source>
        <translation>
            <numerusform>%n просмотр</numerusform>
            <numerusform>%n просмотра</numerusform>
            <numerusform>%n просмотров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <comment>tracked by a pair</comment>
        <translation>
            <numerusform>%n файл</numerusform>
            <numerusform>%n файла</numerusform>
            <numerusform>%n файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n файл</numerusform>
            <numerusform>%n файла</numerusform>
            <numerusform>%n файлов</numerusform>
        </translation>
    </message>
    <message>
        <source>No exclusions</source>
        <translation>Исключений нет</translation>
    </message>
    <message numerus="yes">
        <source>%n exclusion(s)</source>
        <translation>
            <numerusform>%n исключение</numerusform>
            <numerusform>%n исключения</numerusform>
            <numerusform>%n исключений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>On this device: %n file(s), %1. Folders in Favorites are not copied; use Keep on device for them.</source>
        <translation>
            <numerusform>На устройстве: %n файл, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
            <numerusform>На устройстве: %n файла, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
            <numerusform>На устройстве: %n файлов, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not receive %1 file(s): the app you shared from did not allow reading them.</source>
        <translation>Не удалось принять файлов: %1. Приложение, из которого вы делились, не дало их прочитать.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; uploaded to &quot;%2&quot;</source>
        <translation>«%1» загружен в «%2»</translation>
    </message>
    <message>
        <source>Uploaded %1 of %2 to &quot;%3&quot;</source>
        <translation>Загружено %1 из %2 в «%3»</translation>
    </message>
    <message>
        <source>Checked %1</source>
        <translation>Проверено %1</translation>
    </message>
    <message>
        <source>Syncing: %1 of %2</source>
        <translation>Синхронизация: %1 из %2</translation>
    </message>
</context>
<context>
    <name>LoginError</name>
    <message>
        <source>Wrong login or password</source>
        <translation>Неверный логин или пароль</translation>
    </message>
    <message>
        <source>The account is locked. Contact your administrator</source>
        <translation>Учётная запись заблокирована. Обратитесь к администратору</translation>
    </message>
    <message>
        <source>Too many attempts. Try again</source>
        <translation>Слишком много попыток. Попробуйте ещё раз</translation>
    </message>
    <message>
        <source>Too many attempts. Try again in %1</source>
        <translation>Слишком много попыток. Повторить можно через %1</translation>
    </message>
    <message>
        <source>Wrong code. Try again</source>
        <translation>Неверный код. Попробуйте ещё раз</translation>
    </message>
    <message>
        <source>Enter the organization: this server hosts several</source>
        <translation>Укажите организацию: на этом сервере их несколько</translation>
    </message>
    <message>
        <source>The server is temporarily unavailable: %1</source>
        <translation>Сервер временно недоступен: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 мин %2 с</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Server address</source>
        <translation>Адрес сервера</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Логин</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
</context>
<context>
    <name>MaterialRoot</name>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
</context>
<context>
    <name>MobileShell</name>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Синхронизация</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>NodeRow</name>
    <message>
        <source>More</source>
        <translation>Ещё</translation>
    </message>
</context>
<context>
    <name>Places</name>
    <message>
        <source>My drive</source>
        <translation>Мой диск</translation>
    </message>
    <message>
        <source>Shared with me</source>
        <translation>Доступные мне</translation>
    </message>
    <message>
        <source>My teams</source>
        <translation>Мои команды</translation>
    </message>
    <message>
        <source>Shared by me</source>
        <translation>Предоставленные мной</translation>
    </message>
    <message>
        <source>My counterparties</source>
        <translation>Мои контрагенты</translation>
    </message>
    <message>
        <source>My public links</source>
        <translation>Мои публичные ссылки</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Недавние</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>Избранное</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>Ярлыки</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Корзина</translation>
    </message>
    <message>
        <source>External storages</source>
        <translation>Внешние хранилища</translation>
    </message>
</context>
<context>
    <name>SearchPage</name>
    <message>
        <source>Nothing found for &quot;%1&quot;</source>
        <translation>По запросу «%1» ничего не нашлось</translation>
    </message>
    <message>
        <source>Search drive</source>
        <translation>Поиск по диску</translation>
    </message>
    <message>
        <source>Name or a word from the document</source>
        <translation>Имя или слово из документа</translation>
    </message>
    <message>
        <source>Searches names and contents in every place you have access to.</source>
        <translation>Ищем по имени и содержимому во всех местах, к которым у вас есть доступ.</translation>
    </message>
    <message>
        <source>Show more</source>
        <translation>Показать ещё</translation>
    </message>
</context>
<context>
    <name>ShareIn</name>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>Starting the Brimsel service...</source>
        <translation>Запускаем службу Brimsel...</translation>
    </message>
    <message>
        <source>The Brimsel service is not responding</source>
        <translation>Служба Brimsel не отвечает</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>SyncPage</name>
    <message>
        <source>Sync</source>
        <translation>Синхронизация</translation>
    </message>
</context>
<context>
    <name>SyncState</name>
    <message>
        <source>Stopped: needs your review</source>
        <translation>Остановлено: нужна ваша проверка</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>На паузе</translation>
    </message>
    <message>
        <source>Some errors, will retry automatically</source>
        <translation>Есть ошибки, повторим автоматически</translation>
    </message>
    <message>
        <source>First comparison with the server…</source>
        <translation>Первая сверка с сервером…</translation>
    </message>
    <message>
        <source>Everything is in sync</source>
        <translation>Всё синхронизировано</translation>
    </message>
</context>
</TS>
