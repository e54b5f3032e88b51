# The portable core's sources, named one by one per folder: the shared ones, then each system's own.

set(TARVEX_PLATFORM_SOURCES
    append_file.h
    atomic_file.cpp
    atomic_file.h
    code_page_chars.cpp
    code_page_chars.h
    codepage.h
    console.h
    data_location.cpp
    data_location.h
    errors.cpp
    errors.h
    host_name.h
    local_time.cpp
    local_time.h
    os_error.h
    paths.cpp
    paths.h
    service_notify.h
    single_instance.h
    unique_fd.h
    unique_handle.h
    utf8_encode.h)
if(WIN32)
    list(APPEND TARVEX_PLATFORM_SOURCES
        append_file_win.cpp
        atomic_file_win.cpp
        codepage_win.cpp
        console_win.cpp
        errors_win.cpp
        host_name_win.cpp
        hotkey_win.cpp
        hotkey_win.h
        local_time_win.cpp
        os_error_win.cpp
        paths_win.cpp
        service_notify_win.cpp
        session_end_win.cpp
        session_end_win.h
        single_instance_win.cpp
        unique_win_handle.h
        utf8_win.cpp
        utf8_win.h)
else()
    list(APPEND TARVEX_PLATFORM_SOURCES
        append_file_posix.cpp
        atomic_file_posix.cpp
        codepage_linux.cpp
        console_posix.cpp
        errors_posix.cpp
        host_name_posix.cpp
        local_time_posix.cpp
        os_error_posix.cpp
        paths_posix.cpp
        service_notify_posix.cpp
        single_instance_linux.cpp
        unique_fd_posix.cpp)
endif()

set(TARVEX_RECORDS_SOURCES
    c_file.cpp
    c_file.h
    daily_log.cpp
    daily_log.h
    day_file.cpp
    day_file.h
    event_recorder.cpp
    event_recorder.h
    event_recorder_watch.cpp
    event_recorder_watch.h
    fixed_texts.h
    json_lines.cpp
    json_lines.h
    log_file.cpp
    log_file.h
    log_file_reader.h
    log_line.cpp
    log_line.h
    name_text.cpp
    name_text.h
    row.cpp
    row.h
    row_action.cpp
    row_action.h
    row_filter.cpp
    row_filter.h
    row_store.cpp
    row_store.h
    who_rows.cpp
    who_rows.h)
if(WIN32)
    list(APPEND TARVEX_RECORDS_SOURCES log_file_reader_win.cpp name_text_win.cpp)
else()
    list(APPEND TARVEX_RECORDS_SOURCES log_file_reader_posix.cpp name_text_posix.cpp)
endif()

set(TARVEX_WATCH_SOURCES
    batch_worker.cpp
    batch_worker.h
    call_over.cpp
    call_over.h
    change.h
    change_source.h
    exclude_patterns.cpp
    exclude_patterns.h
    loss_reason_word.cpp
    loss_reason_word.h
    notify_filter.h
    result.h
    watch_host.h
    watch_session.cpp
    watch_session.h
    watch_session_impl.h
    fs/dir_scan.h
    fs/entry_state.h
    fs/fs_kind.cpp
    fs/fs_kind.h
    poll/poller.cpp
    poll/poller.h
    snapshot/recovery.cpp
    snapshot/recovery.h
    snapshot/tree_snapshot.cpp
    snapshot/tree_snapshot.h
    snapshot/tree_snapshot_events.cpp
    snapshot/tree_snapshot_impl.h
    snapshot/tree_snapshot_walk.cpp
    win/notify_records.cpp
    win/notify_records.h)
if(WIN32)
    list(APPEND TARVEX_WATCH_SOURCES
        change_name_win.cpp
        fs/dir_scan_win.cpp
        fs/fs_kind_win.cpp
        poll/poller_clock_win.cpp
        win/reader_dir_win.cpp
        win/reader_dir_win.h
        win/reader_fault_win.h
        win/reader_records_win.cpp
        win/reader_records_win.h
        win/completion_source_win.cpp)
else()
    list(APPEND TARVEX_WATCH_SOURCES
        change_name_posix.cpp
        fs/dir_scan_posix.cpp
        fs/fs_kind_linux.cpp
        poll/poller_clock_posix.cpp
        linux/inotify_translator_linux.cpp
        linux/inotify_translator_linux.h
        linux/inotify_source_linux.cpp
        linux/reader_limits_linux.h
        linux/watch_fs_linux.cpp
        linux/watch_fs_linux.h
        linux/watch_tree_linux.cpp
        linux/watch_tree_linux.h)
endif()

# The program's side of "who made it": starting the helper and reading its records, their protocol, and the
# matcher that pairs them with rows.
set(TARVEX_WHO_SOURCES
    attribution.cpp
    attribution.h
    who_helper.h
    who_link.h
    who_protocol.cpp
    who_protocol.h)
if(WIN32)
    list(APPEND TARVEX_WHO_SOURCES who_link_win.cpp)
else()
    list(APPEND TARVEX_WHO_SOURCES who_helper_linux.cpp who_link_linux.cpp)
endif()

# The monitor: the core assembled once for the window and the service.
set(TARVEX_MONITOR_SOURCES
    monitor.cpp
    monitor.h
    monitor_observer.h
    monitor_options.cpp
    monitor_options.h)

set(TARVEX_SETTINGS_SOURCES
    ini_file.cpp
    ini_file.h
    settings.cpp
    settings.h)

# The attribution helper itself (Linux only): what it needs of the core, named here as the rest.
set(TARVEX_WHO_HELPER_SOURCES
    src/who/helper/caller_access.cpp
    src/who/helper/caller_access.h
    src/who/helper/dir_tree.cpp
    src/who/helper/dir_tree.h
    src/who/helper/folder_access.cpp
    src/who/helper/folder_access.h
    src/who/helper/listener.cpp
    src/who/helper/listener.h
    src/who/helper/main.cpp
    src/who/helper/makers.cpp
    src/who/helper/makers.h
    src/who/who_protocol.cpp
    src/platform/unique_fd_posix.cpp)
